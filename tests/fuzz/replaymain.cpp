// Runs a harness over saved inputs without libFuzzer, so any compiler can build it: every file
// named on the command line, every file in a directory named there, or, with no arguments, the
// committed seed corpus and regression inputs of the harness. A broken property aborts, and the
// input that broke it is named first.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

namespace fs = std::filesystem;

void collect(const fs::path &path, std::vector<fs::path> *inputs)
{
    std::error_code error;
    if (fs::is_directory(path, error)) {
        std::vector<fs::path> files;
        for (const fs::directory_entry &entry : fs::directory_iterator(path, error)) {
            // README files say what the inputs are; they are not inputs themselves.
            const std::string name = entry.path().filename().string();
            if (entry.is_regular_file() && name.rfind("README", 0) != 0 && name[0] != '.')
                files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end());
        inputs->insert(inputs->end(), files.begin(), files.end());
    } else if (fs::is_regular_file(path, error)) {
        inputs->push_back(path);
    }
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<fs::path> inputs;
    if (argc > 1) {
        for (int i = 1; i < argc; ++i)
            collect(argv[i], &inputs);
    } else {
        collect(FUZZ_CORPUS_DIR, &inputs);
        collect(FUZZ_REGRESSIONS_DIR, &inputs);
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "no inputs found\n");
        return 1;
    }

    int initArgc = 1;
    char **initArgv = argv;
    LLVMFuzzerInitialize(&initArgc, &initArgv);
    for (const fs::path &input : inputs) {
        std::fprintf(stderr, "replaying %s\n", input.c_str());
        std::ifstream file(input, std::ios::binary);
        const std::vector<char> bytes(
            (std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    }
    std::fprintf(stderr, "replayed %zu inputs\n", inputs.size());
    return 0;
}
