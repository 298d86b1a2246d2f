#pragma once

#include <optional>
#include <string>

namespace webroot {

// The full path of a regular file named by a request path (or an include name) under the web root,
// or nothing when it is missing or lies outside the root. Both "/" and "\" separate; symbolic
// links are followed before the check, so a link cannot lead out of the root.
std::optional<std::string> ResolveInsideRoot(const std::string& root, const std::string& path);

// The root with its links followed, for ResolveInsideResolvedRoot; empty when it does not exist.
std::string ResolveRoot(const std::string& root);
// As ResolveInsideRoot, for a root that ResolveRoot gave.
std::optional<std::string> ResolveInsideResolvedRoot(const std::string& resolvedRoot,
                                                     const std::string& path);

} // namespace webroot
