// fuzz_driver.cpp - runs a libFuzzer-style fuzz target where libFuzzer is
// not at hand (the g++ builds): every seed, then random mutations of them.
//
//   fuzz_NAME [-runs=N] [-seed=S] [-max_len=L] [-timeout=S] [-rss_limit_mb=M]
//             [-malloc_limit_mb=M] [-dict=FILE] [-seed_inputs=FILE,FILE...]
//             DIR_OR_FILE...
//
// The dictionary is libFuzzer's format: one "quoted" token a line, with
// \\, \" and \xNN escapes; its tokens are spliced into inputs.
//
// Without coverage to steer it, it is blunter than libFuzzer, but it runs
// each target in the test suite and under the sanitizers.  An input that
// crashes, trips a sanitizer, runs past the timeout or takes the process
// past the memory limit (its peak resident size, as libFuzzer counts it;
// and, where a sanitizer's allocator reports each allocation, a single one
// past -malloc_limit_mb, which defaults to -rss_limit_mb) is written to
// crash-NAME-RUN (timeout-..., oom-...) in the current directory; the exit
// status is then 1.  The same seed gives the same inputs.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// Present only in sanitizer builds: a call just before the process dies,
// and calls on each allocation and free.
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*)) __attribute__((weak));

namespace {

using Bytes = std::vector<uint8_t>;

// The input being run, for the handlers and the memory watch that save it.
std::atomic<const Bytes*> g_current = nullptr;
char g_crash_name[512];
char g_timeout_name[512];
char g_oom_name[512];
// The memory limits, in bytes (0: none).
size_t g_rss_limit = 0;
size_t g_malloc_limit = 0;

void write_input(const char* name, const char* what) {
    if (const Bytes* input = g_current) {
        int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            ssize_t ignored = ::write(fd, input->data(), input->size());
            (void)ignored;
            ::close(fd);
        }
    }
    // Only async-signal-safe calls here.
    const char* parts[] = {"fuzz driver: ", what, "; the input is in ", name, "\n"};
    for (const char* p : parts) {
        ssize_t ignored = ::write(2, p, std::strlen(p));
        (void)ignored;
    }
}

void on_death() { write_input(g_crash_name, "the target failed"); }

void on_signal(int number) {
    write_input(g_crash_name, "the target crashed");
    ::signal(number, SIG_DFL);
    ::raise(number);
}

void on_alarm(int) {
    write_input(g_timeout_name, "the target ran past the timeout");
    ::_exit(1);
}

size_t peak_rss() {
    struct rusage usage;
    ::getrusage(RUSAGE_SELF, &usage);
    return size_t(usage.ru_maxrss) * 1024;
}

void check_rss() {
    if (g_rss_limit && peak_rss() > g_rss_limit) {
        write_input(g_oom_name, "the target took more memory than the limit");
        ::_exit(1);
    }
}

// Watches the memory while an input runs, as the run may never end.
[[noreturn]] void watch_rss() {
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        check_rss();
    }
}

void on_malloc(const volatile void*, size_t size) {
    if (size > g_malloc_limit) {
        write_input(g_oom_name, "the target asked for one allocation larger than the limit");
        ::_exit(1);
    }
}

bool value_of(const std::string& arg, const char* flag, long& value) {
    std::string prefix = std::string("-") + flag + "=";
    if (arg.rfind(prefix, 0) != 0) return false;
    char* end = nullptr;
    value = std::strtol(arg.c_str() + prefix.size(), &end, 10);
    if (*end != '\0' || value < 0) {
        std::fprintf(stderr, "fuzz driver: %s takes a number, not \"%s\".\n", flag, arg.c_str() + prefix.size());
        std::exit(2);
    }
    return true;
}

Bytes read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<Bytes> read_dictionary(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "fuzz driver: %s: the dictionary cannot be read.\n", path.c_str());
        std::exit(2);
    }
    std::vector<Bytes> tokens;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        size_t open = line.find('"');
        size_t close = line.rfind('"');
        if (open == std::string::npos || close == open) {
            std::fprintf(stderr, "fuzz driver: %s: line %d has no quoted token.\n", path.c_str(), number);
            std::exit(2);
        }
        Bytes token;
        for (size_t i = open + 1; i < close; ++i) {
            if (line[i] != '\\' || i + 1 >= close) {
                token.push_back(uint8_t(line[i]));
            } else if (line[i + 1] == 'x') {
                if (i + 3 >= close || !std::isxdigit(uint8_t(line[i + 2])) || !std::isxdigit(uint8_t(line[i + 3]))) {
                    std::fprintf(stderr, "fuzz driver: %s: line %d has a \\x without two hex digits.\n", path.c_str(),
                                 number);
                    std::exit(2);
                }
                token.push_back(uint8_t(std::stoi(line.substr(i + 2, 2), nullptr, 16)));
                i += 3;
            } else {
                token.push_back(uint8_t(line[++i]));
            }
        }
        if (!token.empty()) tokens.push_back(token);
    }
    return tokens;
}

class Mutator {
public:
    // A seed past 64 KiB (a reproducer of a costly input, megabytes long) is
    // taken in proportion to how much smaller it would be at that size, so
    // that its mutations cost about as much time as a small seed's.
    Mutator(unsigned seed, const std::vector<Bytes>& seeds, const std::vector<Bytes>& tokens, size_t max_len)
        : random_(seed), seeds_(seeds), tokens_(tokens), max_len_(max_len) {
        std::vector<double> weights;
        for (const Bytes& s : seeds_) weights.push_back(std::min(1.0, 65536.0 / double(std::max<size_t>(s.size(), 1))));
        pick_ = std::discrete_distribution<size_t>(weights.begin(), weights.end());
    }

    Bytes next() {
        Bytes b = seeds_.empty() ? Bytes{} : seeds_[pick_(random_)];
        for (size_t n = 1 + below(4); n > 0; --n) mutate(b);
        if (b.size() > max_len_) b.resize(max_len_);
        return b;
    }

private:
    size_t below(size_t n) { return n ? std::uniform_int_distribution<size_t>(0, n - 1)(random_) : 0; }

    // Values parsers treat specially: bounds, signs, the controls and
    // punctuation of the formats here.
    uint8_t interesting_byte() {
        static const uint8_t values[] = {0,   1,   0x7F, 0x80, 0xFF, '$', '\n', '\r', 0x1A, 0x1B,
                                         '[', ';', 'm',  'H',  '0',  '9', 0xC2, 0xE2, 0xEF, 0xF4};
        return values[below(sizeof values)];
    }

    void mutate(Bytes& b) {
        switch (below(tokens_.empty() ? 9 : 11)) {
        case 0:  // flip a bit
            if (!b.empty()) b[below(b.size())] ^= uint8_t(1u << below(8));
            break;
        case 1:  // any byte
            if (!b.empty()) b[below(b.size())] = uint8_t(below(256));
            break;
        case 2:
            if (!b.empty()) b[below(b.size())] = interesting_byte();
            break;
        case 3: {  // insert a few bytes
            size_t at = below(b.size() + 1);
            size_t n = 1 + below(8);
            Bytes add;
            for (size_t i = 0; i < n; ++i) add.push_back(below(2) ? interesting_byte() : uint8_t(below(256)));
            b.insert(b.begin() + long(at), add.begin(), add.end());
            break;
        }
        case 4: {  // erase a run
            if (b.empty()) break;
            size_t at = below(b.size());
            size_t n = std::min(b.size() - at, 1 + below(16));
            b.erase(b.begin() + long(at), b.begin() + long(at + n));
            break;
        }
        case 5: {  // repeat a run
            if (b.empty()) break;
            size_t at = below(b.size());
            size_t n = std::min(b.size() - at, 1 + below(64));
            Bytes run(b.begin() + long(at), b.begin() + long(at + n));
            b.insert(b.begin() + long(below(b.size() + 1)), run.begin(), run.end());
            break;
        }
        case 6: {  // a run of another seed over this one
            if (seeds_.empty() || b.empty()) break;
            const Bytes& other = seeds_[below(seeds_.size())];
            if (other.empty()) break;
            size_t from = below(other.size());
            size_t n = std::min(other.size() - from, 1 + below(256));
            size_t to = below(b.size());
            n = std::min(n, b.size() - to);
            std::copy_n(other.begin() + long(from), n, b.begin() + long(to));
            break;
        }
        case 7: {  // a big-endian 16- or 32-bit boundary value (lengths, sizes)
            static const uint32_t values[] = {0,      1,       0x7F, 0xFF, 0x100,      0x7FFF,
                                              0xFFFF, 0x10000, 640,  480,  0x7FFFFFFF, 0xFFFFFFFF};
            size_t width = below(2) ? 4 : 2;
            if (b.size() < width) break;
            size_t at = below(b.size() - width + 1);
            uint32_t v = values[below(sizeof values / sizeof values[0])];
            for (size_t i = 0; i < width; ++i) b[at + i] = uint8_t(v >> (8 * (width - 1 - i)));
            break;
        }
        case 8: {  // a decimal number made bigger, smaller or empty (escape parameters)
            std::vector<size_t> digits;
            for (size_t i = 0; i < b.size(); ++i)
                if (b[i] >= '0' && b[i] <= '9') digits.push_back(i);
            if (digits.empty()) break;
            size_t at = digits[below(digits.size())];
            static const char* replacements[] = {"", "0", "1", "25", "80", "99999", "4294967296"};
            std::string r = replacements[below(7)];
            b.erase(b.begin() + long(at));
            b.insert(b.begin() + long(at), r.begin(), r.end());
            break;
        }
        case 9: {  // a dictionary token in
            const Bytes& token = tokens_[below(tokens_.size())];
            b.insert(b.begin() + long(below(b.size() + 1)), token.begin(), token.end());
            break;
        }
        case 10: {  // a dictionary token over what is there
            const Bytes& token = tokens_[below(tokens_.size())];
            if (b.size() < token.size()) break;
            std::copy(token.begin(), token.end(), b.begin() + long(below(b.size() - token.size() + 1)));
            break;
        }
        }
    }

    std::mt19937 random_;
    std::discrete_distribution<size_t> pick_;
    const std::vector<Bytes>& seeds_;
    const std::vector<Bytes>& tokens_;
    size_t max_len_;
};

}  // namespace

int main(int argc, char** argv) {
    long runs = 1000, seed = 1, max_len = 0, timeout = 20, rss_limit_mb = 0, malloc_limit_mb = -1;
    std::vector<Bytes> seeds;
    std::vector<Bytes> tokens;
    std::vector<std::string> paths;
    std::string name = std::filesystem::path(argv[0]).filename().string();
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-help=1" || arg == "--help") {
            std::printf(
                "usage: %s [-runs=N] [-seed=S] [-max_len=L] [-timeout=S] [-rss_limit_mb=M] [-malloc_limit_mb=M] "
                "[-dict=FILE] [-seed_inputs=FILE,...] DIR_OR_FILE...\n"
                "Runs every seed input, then random mutations of them, N inputs in all.\n",
                name.c_str());
            return 0;
        }
        if (arg.rfind("-dict=", 0) == 0) {
            tokens = read_dictionary(arg.substr(std::strlen("-dict=")));
            continue;
        }
        if (arg.rfind("-seed_inputs=", 0) == 0) {
            std::string list = arg.substr(std::strlen("-seed_inputs=")) + ",";
            for (size_t start = 0, comma; (comma = list.find(',', start)) != std::string::npos; start = comma + 1)
                if (comma > start) paths.push_back(list.substr(start, comma - start));
            continue;
        }
        if (value_of(arg, "runs", runs) || value_of(arg, "seed", seed) || value_of(arg, "max_len", max_len) ||
            value_of(arg, "timeout", timeout) || value_of(arg, "rss_limit_mb", rss_limit_mb) ||
            value_of(arg, "malloc_limit_mb", malloc_limit_mb))
            continue;
        if (!arg.empty() && arg[0] == '-') {
            std::fprintf(stderr, "fuzz driver: unknown option %s.\n", arg.c_str());
            return 2;
        }
        paths.push_back(arg);
    }
    for (const std::string& arg : paths) {
        std::error_code ec;
        if (std::filesystem::is_directory(arg, ec)) {
            std::vector<std::filesystem::path> files;
            for (const auto& entry : std::filesystem::directory_iterator(arg))
                if (entry.is_regular_file()) files.push_back(entry.path());
            std::sort(files.begin(), files.end());  // the same order on every machine
            for (const auto& f : files) seeds.push_back(read(f));
        } else if (std::filesystem::is_regular_file(arg, ec)) {
            seeds.push_back(read(arg));
        } else {
            std::fprintf(stderr, "fuzz driver: %s is neither a file nor a directory.\n", arg.c_str());
            return 2;
        }
    }
    if (max_len == 0) {
        size_t longest = 64;
        for (const Bytes& s : seeds) longest = std::max(longest, s.size());
        max_len = long(longest * 2);
    }

    // A sanitizer reports memory faults itself and then calls us; aborts and
    // traps it leaves alone.
    if (__sanitizer_set_death_callback) {
        __sanitizer_set_death_callback(on_death);
    } else {
        for (int s : {SIGSEGV, SIGBUS, SIGFPE}) ::signal(s, on_signal);
    }
    for (int s : {SIGILL, SIGABRT}) ::signal(s, on_signal);
    ::signal(SIGALRM, on_alarm);
    g_rss_limit = size_t(rss_limit_mb) << 20;
    g_malloc_limit = size_t(malloc_limit_mb < 0 ? rss_limit_mb : malloc_limit_mb) << 20;
    if (g_rss_limit) std::thread(watch_rss).detach();
    if (g_malloc_limit && __sanitizer_install_malloc_and_free_hooks)
        __sanitizer_install_malloc_and_free_hooks(on_malloc, nullptr);

    Mutator mutator(unsigned(seed), seeds, tokens, size_t(max_len));
    for (long run = 0; run < runs; ++run) {
        Bytes input = size_t(run) < seeds.size() ? seeds[size_t(run)] : mutator.next();
        std::snprintf(g_crash_name, sizeof g_crash_name, "crash-%s-%ld", name.c_str(), run);
        std::snprintf(g_timeout_name, sizeof g_timeout_name, "timeout-%s-%ld", name.c_str(), run);
        std::snprintf(g_oom_name, sizeof g_oom_name, "oom-%s-%ld", name.c_str(), run);
        g_current = &input;
        ::alarm(unsigned(timeout));
        LLVMFuzzerTestOneInput(input.data(), input.size());
        ::alarm(0);
        check_rss();
        g_current = nullptr;
    }
    std::printf("fuzz driver: %ld inputs (%zu seeds and mutations of them, seed %ld), no findings\n", runs,
                seeds.size(), seed);
    return 0;
}
