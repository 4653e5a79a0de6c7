#pragma once
// The web module: every path outside the remote-call protocol. "/" and "/ReverseString"
// give the start page, "/ServerFunctionInvoker" the method invoker (local callers only),
// files under the working directory with a listed extension are served as they are
// (never the page templates, never anything outside), and any other path is redirected to
// "/".

#include "platform/rest/HttpMessage.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

class TWebModule1 {
public:
  // rootDir: the folder whose files are served (the working directory); templatesDir: where
  // the two page templates are read from (rootDir/templates unless given).
  explicit TWebModule1(std::filesystem::path rootDir = std::filesystem::current_path(),
                       std::optional<std::filesystem::path> templatesDir = std::nullopt);

  THttpReply Handle(const THttpRequest& request) const;

  // Whether the request comes from this machine: its peer address, as text, is exactly
  // "127.0.0.1", "0:0:0:0:0:0:0:1" or "::1".
  static bool IsLocalRequest(const THttpRequest& request);
  // The MIME type of a served file's extension, or std::nullopt when files of that
  // extension are not served.
  static std::optional<std::string_view> MimeTypeOf(const std::filesystem::path& file);

  // The template with its <#tag> tags replaced for this request.
  std::string ProducePage(std::string_view templateName, const THttpRequest& request) const;
  std::string ServerFunctionInvokerHTMLTag(std::string_view tag, const THttpRequest& request) const;

private:
  THttpReply PageReply(std::string_view templateName, const THttpRequest& request) const;
  std::optional<THttpReply> FileReply(const THttpRequest& request) const;
  std::optional<std::filesystem::path> ServableFile(std::string_view path) const;
  THttpReply WebModuleDefaultAction(const THttpRequest& request) const;

  std::filesystem::path FRootDir;  // canonical
  std::filesystem::path FTemplatesDir;
};

}  // namespace korvane
