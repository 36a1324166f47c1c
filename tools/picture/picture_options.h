// picture_options.h - mkpicture's options (mkpicture_options.def) and the
// conversion they ask for, read the same way by mkpicture and by mkloader,
// which hands them on.  Depends on tools/common/command_line.
#pragma once

#include "tools/common/command_line.h"
#include "tools/picture/picture_convert.h"

namespace picture {

tools::OptionTable mkpicture_options();

// --fit, --dither and --strict as the conversion takes them.  Throws
// tools::UsageError for options that contradict each other.
ConvertOptions convert_options(const tools::Arguments& args);

}  // namespace picture
