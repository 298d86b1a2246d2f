/*
 * Resolves a web root, and files beneath it, to canonical paths, reading backslashes as slashes. A
 * file is accepted only when it is a regular file whose canonical path lies under the canonical
 * root.
 */
#include "WebRoot.h"

#include "HttpText.h"

#include <filesystem>

namespace webroot {

std::string ResolveRoot(const std::string& root)
{
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::canonical(http::ReplaceAll(root, "\\", "/"), error);
    return error ? std::string() : resolved.string();
}

std::optional<std::string> ResolveInsideResolvedRoot(const std::string& resolvedRoot, const std::string& path)
{
    namespace fs = std::filesystem;
    if (resolvedRoot.empty())
        return std::nullopt;
    std::error_code error;
    // canonical resolves "..", "." and symbolic links and fails for a path that does not exist, so
    // "../x", or a link leading out of the root, fails the prefix test below.
    fs::path resolved = fs::canonical(http::ReplaceAll(resolvedRoot + "/" + path, "\\", "/"), error);
    if (error || !fs::is_regular_file(resolved, error))
        return std::nullopt;

    // Compare whole path components: "/srv/root2" is not inside "/srv/root".
    std::string rootText = resolvedRoot;
    std::string fileText = resolved.string();
    if (rootText.back() != '/')
        rootText += '/';
    if (fileText.compare(0, rootText.size(), rootText) != 0)
        return std::nullopt;
    return fileText;
}

std::optional<std::string> ResolveInsideRoot(const std::string& root, const std::string& path)
{
    // The root is resolved again on every call; ResolveRoot plus ResolveInsideResolvedRoot lets a
    // caller resolve it once.
    return ResolveInsideResolvedRoot(ResolveRoot(root), path);
}

} // namespace webroot
