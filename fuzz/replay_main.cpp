// Entry for fuzz targets built without libFuzzer (the GCC sanitizer build): feeds every file named
// on the command line, and every file inside a named folder, to the target once, as libFuzzer does
// with -runs=0. Options libFuzzer would take ("-name=value") are ignored.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

bool run_file(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return false;
    }
    const std::vector<char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 0;
    bool all_read = true;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path arg = argv[i];
        if (argv[i][0] == '-')
            continue;
        if (std::filesystem::is_directory(arg)) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(arg)) {
                if (entry.is_regular_file()) {
                    all_read = run_file(entry.path()) && all_read;
                    ++runs;
                }
            }
        } else {
            all_read = run_file(arg) && all_read;
            ++runs;
        }
    }
    std::printf("Executed %d inputs\n", runs);
    return all_read && runs > 0 ? 0 : 1;
}
