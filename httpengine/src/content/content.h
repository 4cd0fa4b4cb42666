// The content part of the engine as the routing and the connection use it: the answer being
// built (answer.h, with its header fields), static folders (ServeStatic), page templates
// (page_template.h), and the text of URLs, header names, dates and the request log
// (text_util.h, time_text.h, clock_text.h). The other headers of content/ are its own.
#pragma once

#include <boost/beast/http/fields.hpp>

#include <string>
#include <string_view>

#include "answer.h"
#include "clock_text.h"
#include "page_template.h"
#include "text_util.h"
#include "time_text.h"

namespace tarq::http::detail {

// What a static folder's answer reads of its request.
struct StaticRequest {
  std::string_view method;
  std::string_view raw_query;
  std::string_view filepath;  // the path below the folder, as the route's "*filepath" took it
  const boost::beast::http::fields* headers = nullptr;
};

// Answers `request` from `folder` (see RouterGroup::Static): the file with its content type,
// dates, conditions and ranges, or the folder's index.html or listing, or a redirect that keeps
// the path canonical, or 404.
void ServeStatic(const std::string& folder, bool listing, const StaticRequest& request,
                 Answer& answer);

}  // namespace tarq::http::detail
