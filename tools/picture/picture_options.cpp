// picture_options.cpp - mkpicture's table and what its options ask for.
#include "tools/picture/picture_options.h"

namespace picture {

namespace {

// Turns parsed arguments into a conversion's settings; the names looked up in convert_options must
// match those in the included table.
constexpr tools::Option kOptions[] = {
#include "tools/picture/mkpicture_options.def"
};

}  // namespace

tools::OptionTable mkpicture_options() { return kOptions; }

ConvertOptions convert_options(const tools::Arguments& args) {
    // An option not given keeps its default, and the limits keep theirs, since no option here sets
    // them.
    ConvertOptions options;
    options.strict = args.flags.count("--strict") != 0;
    if (args.has("--fit")) parse_fit(args.value("--fit"), options.fit);
    if (args.has("--dither")) parse_dither(args.value("--dither"), options.dither);
    // emplace() makes the colour for parse_colour to fill, so background stays empty unless the
    // option is given; a failed parse throws before the options are returned.
    if (args.has("--background") &&
        !parse_colour(args.value("--background"), options.background.emplace()))
        throw tools::UsageError("--background takes black, white or #RRGGBB, not \"" +
                                args.value("--background") + "\".");
    // Checked after both are read, so their order on the command line does not matter.
    if (options.strict && options.dither == Dither::on)
        throw tools::UsageError(
            "--strict keeps the picture as it is, so --dither on cannot apply.");
    return options;
}

}  // namespace picture
