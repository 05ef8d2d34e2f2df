#pragma once
// The paths a file manager hands over in a drop: a "text/uri-list" read as bytes, so that a file
// name that is not valid text keeps its exact bytes.

#include <string>
#include <string_view>
#include <vector>

namespace ost {

// The local path of every "file:" URI in `uriList`, in the order given: one URI a line (CR LF or
// LF), "#" lines are comments, percent escapes decoded to bytes. "file:///p" and
// "file://localhost/p" name "/p"; "file://host/p" names the network path "//host/p". Other
// schemes are skipped. On Windows "file:///C:/p" is "C:\p" and separators are "\".
std::vector<std::string> LocalPathsOfUriList(std::string_view uriList);

}  // namespace ost
