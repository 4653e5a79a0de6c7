#pragma once
// Reply settings a remote method may leave for the request it serves (per thread). When a
// method sets a reply code other than 0 or 200, the reply carries that code, the reason
// phrase, the content type and, as body, the content text (the normal result envelope with
// a null result when the content is empty).

#include <string>

namespace korvane {

struct TInvocationMetadata {
  int ResponseCode = 0;  // 0: the normal reply
  std::string ResponseMessage;      // reason phrase
  std::string ResponseContentType;
  std::string ResponseContent;

  bool OverridesReply() const { return ResponseCode != 0 && ResponseCode != 200; }
};

// The metadata of the request being served on this thread; reset before each remote call.
TInvocationMetadata& InvocationMetadata();

}  // namespace korvane
