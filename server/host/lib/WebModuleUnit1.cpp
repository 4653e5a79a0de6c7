/*
 * Answers web paths with template pages, static files or a redirect to the root. Handle tries the
 * fixed pages first, then a file below the root folder, then the default action. Pages go through
 * PageReply and ProducePage, which replaces the tags of a template with values of the request;
 * files go through ServableFile, which decides whether a path may be served before FileReply reads
 * it. The methods are const and share just the two folders set by the constructor.
 */
#include "server/host/lib/WebModuleUnit1.h"

#include "platform/common/Text.h"
#include "platform/rest/HttpText.h"
#include "platform/rest/RestMessages.h"
#include "platform/time/DateTime.h"
#include "server/common/Messages.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace korvane {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view ReverseStringTemplate = "reversestring.html";
constexpr std::string_view ServerFunctionInvokerTemplate = "serverfunctioninvoker.html";
// The program uses no script-path prefix.
constexpr std::string_view ScriptName = "";

// Also the list of what may be served: a file whose extension is missing here is not sent. Keys
// are lower case and have no dot, as MimeTypeOf looks them up.
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> ExtensionTable = {{
    {"css", "text/css"},
    {"js", "text/javascript"},
    {"png", "image/x-png"},
    {"htm", "text/html"},
    {"html", "text/html"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"jpe", "image/jpeg"},
    {"gif", "image/gif"},
}};

// Both kinds of quote are escaped too, so the result can also stand inside an attribute value.
std::string HtmlEscape(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&#39;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

std::string ReadWholeFile(const fs::path& file) {
  // Binary mode keeps images and line ends byte for byte.
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error(server_messages::PageUnreadable(file.string()));
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Whether `inner` is `outer` or lies below it (both canonical).
bool IsWithin(const fs::path& inner, const fs::path& outer) {
  // Compares whole path components, not characters: /srv/www2 is not within /srv/www, though its
  // text begins the same way.
  return std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end()).first == outer.end();
}

THttpReply HtmlReply(std::string body) {
  THttpReply reply;
  reply.ContentType = "text/html; charset=utf-8";
  reply.Body = std::move(body);
  return reply;
}

}  // namespace

// canonical throws when the root folder does not exist, so construction fails early. The default
// for FTemplatesDir reads FRootDir, which must therefore stay declared before it in the class.
TWebModule1::TWebModule1(fs::path rootDir, std::optional<fs::path> templatesDir)
    : FRootDir(fs::canonical(rootDir)), FTemplatesDir(templatesDir ? *templatesDir : FRootDir / "templates") {}

bool TWebModule1::IsLocalRequest(const THttpRequest& request) {
  static constexpr std::string_view LocalAddresses[] = {"127.0.0.1", "0:0:0:0:0:0:0:1", "::1"};
  return std::find(std::begin(LocalAddresses), std::end(LocalAddresses), request.PeerAddress) !=
         std::end(LocalAddresses);
}

std::optional<std::string_view> TWebModule1::MimeTypeOf(const fs::path& file) {
  std::string extension = file.extension().string();
  // Names such as "readme" or ".css" have no extension for std::filesystem and so no type. "A.JPG"
  // is looked up as "jpg".
  if (extension.empty()) return std::nullopt;
  extension = Lower(std::string_view(extension).substr(1));
  for (const auto& [listed, mime] : ExtensionTable)
    if (listed == extension) return mime;
  return std::nullopt;
}

THttpReply TWebModule1::Handle(const THttpRequest& request) const {
  if (!IsValidUtf8(request.Path)) return ProtocolErrorReply(400, rest_messages::NotUtf8("path"));
  if (request.Path == "/ReverseString") return PageReply(ReverseStringTemplate, request);
  // A remote caller falls through: the path has no extension, so no file matches and the default
  // action redirects to "/".
  if (request.Path == "/ServerFunctionInvoker" && IsLocalRequest(request))
    return PageReply(ServerFunctionInvokerTemplate, request);
  if (auto file = FileReply(request)) return std::move(*file);
  return WebModuleDefaultAction(request);
}

// A path nothing else answered gets a 302 to "/" rather than a 404, a missing image included.
THttpReply TWebModule1::WebModuleDefaultAction(const THttpRequest& request) const {
  if (request.Path.empty() || request.Path == "/") return PageReply(ReverseStringTemplate, request);
  THttpReply reply;
  reply.Status = 302;
  reply.SetHeader("Location", std::string(ScriptName) + "/");
  reply.ContentType = "text/html; charset=utf-8";
  reply.Body = "<a href=\"/\">/</a>";
  return reply;
}

THttpReply TWebModule1::PageReply(std::string_view templateName, const THttpRequest& request) const {
  // ProducePage throws when the template cannot be read; caught here, this becomes a 500 reply and
  // Handle still returns normally.
  try {
    return HtmlReply(ProducePage(templateName, request));
  } catch (const std::exception& error) {
    THttpReply reply;
    reply.Status = 500;
    reply.ContentType = "text/plain; charset=utf-8";
    reply.Body = error.what();
    return reply;
  }
}

std::string TWebModule1::ProducePage(std::string_view templateName, const THttpRequest& request) const {
  // Read again for each page, so an edited template shows without a restart.
  const std::string text = ReadWholeFile(FTemplatesDir / templateName);
  // Group 1 is the tag's name; whatever follows it up to ">" is matched and dropped. Static, so
  // the expression is compiled once.
  static const std::regex Tag("<#([A-Za-z0-9_]+)[^>]*>");
  std::string page;
  auto last = text.cbegin();
  // With port 8080, "a<#port>b" gives "a", then "8080"; last moves to offset 1 + 7 = 8, and the
  // append after the loop adds "b". Inserted values are not searched for tags again.
  for (std::sregex_iterator match(text.begin(), text.end(), Tag), end; match != end; ++match) {
    page.append(last, text.cbegin() + match->position());
    page += ServerFunctionInvokerHTMLTag((*match)[1].str(), request);
    last = text.cbegin() + match->position() + match->length();
  }
  page.append(last, text.cend());
  return page;
}

// Tag names ignore case, and an unknown tag yields empty text, so it vanishes from the page.
std::string TWebModule1::ServerFunctionInvokerHTMLTag(std::string_view tag, const THttpRequest& request) const {
  const std::string name = Lower(tag);
  if (name == "urlpath") return std::string(ScriptName);
  if (name == "port") return std::to_string(request.ServerPort);
  // The host comes from the request, hence the escaping before it enters the page.
  if (name == "host") return HtmlEscape(request.Host);
  if (name == "loginrequired") return "true";
  if (name == "serverfunctionsjs") return std::string(ScriptName) + "/js/serverfunctions.js";
  if (name == "servertime") return TDateTime::Now().ToDateTimeText();
  // The link is shown under the same condition by which Handle serves its target.
  if (name == "serverfunctioninvoker")
    return IsLocalRequest(request) ? "<div><a href=\"" + std::string(ScriptName) +
                                         "/ServerFunctionInvoker\" target=\"_blank\">Server Functions</a></div>"
                                   : std::string();
  return {};
}

std::optional<THttpReply> TWebModule1::FileReply(const THttpRequest& request) const {
  const auto file = ServableFile(request.Path);
  if (!file) return std::nullopt;
  try {
    THttpReply reply;
    // The dereference relies on ServableFile having found a type for this very path.
    reply.ContentType = std::string(*MimeTypeOf(*file));
    reply.Body = ReadWholeFile(*file);
    return reply;
  } catch (const std::exception&) {
    return std::nullopt;  // vanished or unreadable: treated as not served
  }
}

std::optional<fs::path> TWebModule1::ServableFile(std::string_view path) const {
  // "/" alone names no file. A zero byte would end the name early in system calls, and a backslash
  // separates folders on Windows.
  if (path.size() < 2 || path.front() != '/' || path.find('\0') != std::string_view::npos ||
      path.find('\\') != std::string_view::npos)
    return std::nullopt;
  const fs::path relative(path.substr(1));
  // "//etc/a.css" leaves "/etc/a.css", which is absolute; joined with "/", it would replace
  // FRootDir instead of extending it.
  if (relative.is_absolute() || !MimeTypeOf(relative)) return std::nullopt;
  std::error_code error;
  // Resolves "..", "." and symbolic links, so that the checks below see where the file
  // really is.
  const fs::path real = fs::canonical(FRootDir / relative, error);
  if (error || !fs::is_regular_file(real, error)) return std::nullopt;
  // Must follow canonical: "/../a.css" or a link can lead out of the root, and only the resolved
  // path shows it.
  if (!IsWithin(real, FRootDir)) return std::nullopt;
  // Templates are not handed out raw, with their tags unreplaced. Both folders are checked because
  // the configured one may differ from the default and still lie below the root; weakly_canonical
  // also accepts a folder that does not exist.
  for (const fs::path& templates : {FRootDir / "templates", FTemplatesDir}) {
    const fs::path realTemplates = fs::weakly_canonical(templates, error);
    if (!error && IsWithin(real, realTemplates)) return std::nullopt;
  }
  if (!MimeTypeOf(real)) return std::nullopt;  // a link whose target has another extension
  return real;
}

}  // namespace korvane
