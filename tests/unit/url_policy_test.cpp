// Which addresses the HTTP client may reach, and how an origin is read.

#include <gtest/gtest.h>

#include "core/url_policy.h"
#include "support/temp_dir.h"

namespace sayvo {
namespace {

TEST(UrlPolicy, HttpsAnywherePlainHttpOnlyHereOrWhereTheUserSaid) {
  // Setting TEMBRO_API_URL lets plain HTTP reach that address's host and port: speech.lan:8080
  // passes on a different path, while speech.lan:9090 fails, so the path is not compared but the
  // port is.
  testing::ScopedEnv api("TEMBRO_API_URL", "http://speech.lan:8080/api/graphql");
  struct Case {
    const char* url;
    bool allowed;
  };
  // Plain HTTP passes for loopback forms: any 127.x address, localhost and [::1]. The two evil.com
  // cases must fail because their real host is evil.com, once as a suffix and once after userinfo.
  // Non-HTTP schemes fail even on loopback.
  for (Case c : {Case{"https://api.example.com/x", true}, Case{"HTTPS://api.example.com", true},
                 Case{"http://127.0.0.1:8080/api", true}, Case{"http://127.9.9.9/", true},
                 Case{"http://localhost:1/", true}, Case{"http://[::1]:8/", true},
                 Case{"http://speech.lan:8080/other", true}, Case{"http://speech.lan:9090/", false},
                 Case{"http://example.com/", false}, Case{"http://127.0.0.1.evil.com/", false},
                 Case{"http://127.0.0.1@evil.com/", false}, Case{"gopher://127.0.0.1:70/", false},
                 Case{"file:///etc/passwd", false}, Case{"dict://localhost/", false}, Case{"no scheme", false}}) {
    EXPECT_EQ(check_request_url(c.url).has_value(), c.allowed) << c.url;
  }
}

TEST(UrlPolicy, OriginsAreSchemeHostAndPortInLowerCase) {
  // Userinfo, path, query and fragment are dropped, and the scheme and host are lowercased. An
  // explicit port is kept; without one, none is added.
  EXPECT_EQ(url_origin("HTTP://User:pw@Example.COM:81/a?b#c"), "http://example.com:81");
  EXPECT_EQ(url_origin("https://h/x"), "https://h");
  // An empty host gives an empty origin, as does text with no scheme.
  EXPECT_EQ(url_origin("https:///x"), "");
  EXPECT_EQ(url_origin("nothing"), "");
}

}  // namespace
}  // namespace sayvo
