#pragma once
// What an endpoint answers, independent of the HTTP library: a status and a JSON body.

#include <string>

#include "core/json.h"

namespace sayvo::server {

struct ApiReply {
  int status = 200;
  OrderedJson body;
};

// {"detail": "..."}, the error form of the recognition, polish and admin endpoints.
inline ApiReply detail_reply(int status, std::string detail) {
  return ApiReply{status, OrderedJson{{"detail", std::move(detail)}}};
}

}  // namespace sayvo::server
