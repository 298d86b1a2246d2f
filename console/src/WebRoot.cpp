#include "WebRoot.h"

#include "HttpText.h"

#include <filesystem>

namespace webroot {

std::optional<std::string> ResolveInsideRoot(const std::string& root, const std::string& path)
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path resolvedRoot = fs::canonical(http::ReplaceAll(root, "\\", "/"), error);
    if (error)
        return std::nullopt;
    fs::path resolved = fs::canonical(http::ReplaceAll(root + "/" + path, "\\", "/"), error);
    if (error || !fs::is_regular_file(resolved, error))
        return std::nullopt;

    // Compare whole path components: "/srv/root2" is not inside "/srv/root".
    std::string rootText = resolvedRoot.string();
    std::string fileText = resolved.string();
    if (rootText.back() != '/')
        rootText += '/';
    if (fileText.compare(0, rootText.size(), rootText) != 0)
        return std::nullopt;
    return fileText;
}

} // namespace webroot
