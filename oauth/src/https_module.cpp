// HTTPS on Linux (see https.h): the request goes to the mail library's TLS module.
#include "tarq/mail/https_post.h"
#include "tarq/oauth/https.h"
#include "url.h"

namespace tarq::oauth {

Expected<HttpsAnswer> PostForm(const HttpsRequest& request) {
  auto url = detail::SplitHttpsUrl(request.url);
  if (!url) return url.error();
  auto answer =
      mail::PostHttps({url->host, url->port, url->target, "application/x-www-form-urlencoded",
                       request.form, request.ca_file, request.timeout});
  if (!answer) return answer.error();
  return HttpsAnswer{answer->status, std::move(answer->content_type), std::move(answer->body)};
}

}  // namespace tarq::oauth
