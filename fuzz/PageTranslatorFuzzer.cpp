// Console pages turned into scripts. The input is a page and two include files (split at 0x01
// bytes), written into a web root of its own; the page is translated and its tags replaced, as the
// console does before running it.
#include "PageTranslator.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const fs::path& Root()
{
    static const fs::path root = [] {
        // In memory where there is such a file system: the files are rewritten for every input.
        std::string pattern =
            fs::is_directory("/dev/shm") ? "/dev/shm/page-fuzz-XXXXXX" : "/tmp/page-fuzz-XXXXXX";
        const char* made = mkdtemp(pattern.data());
        if (!made)
            std::abort();
        fs::create_directories(fs::path(made) / "include");
        return fs::path(made);
    }();
    return root;
}

void Write(const fs::path& path, std::string_view text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(text.data(), static_cast<std::streamsize>(text.size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string_view parts[3];
    for (int i = 0; i < 3; ++i) {
        const size_t cut = i < 2 ? input.find('\x01') : std::string_view::npos;
        parts[i] = input.substr(0, cut);
        input = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);
    }
    const fs::path& root = Root();
    Write(root / "page.plp", parts[0]);
    Write(root / "a.inc", parts[1]);
    Write(root / "include" / "b.inc", parts[2]);

    PageTranslator translator;
    translator.SetRootDir(root.string());
    translator.SetScriptFile("/page.plp");
    translator.SetSkinDir("/skins/default/");
    translator.SetIsIE(size % 2 == 1);
    if (translator.TranslatePage()) {
        (void)translator.ApplyReplacements(translator.GetScriptText(), EscapeValues::Yes);
        (void)translator.ApplyReplacements(parts[0], EscapeValues::No);
    }
    return 0;
}
