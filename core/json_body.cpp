#include "core/json_body.hpp"

namespace lumen {

// nlohmann::json keeps object members in a std::map<std::string>, whose ordering compares
// bytes as unsigned char: exactly ascending byte order.
std::string json_body(std::initializer_list<JsonMember> members) {
  nlohmann::json object = nlohmann::json::object();
  for (const auto& [key, value] : members) object[std::string(key)] = value;
  return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace lumen
