#include "src/shell/gtk/ipc_message.hpp"

#include <memory>

#include <nlohmann/json.hpp>

#include "core/json_reader.hpp"

namespace lumen::gtk {
namespace {

using Json = nlohmann::json;
using JsValue = std::unique_ptr<JSCValue, decltype(&g_object_unref)>;

std::string take_text(gchar* text) {
  std::string copy = text != nullptr ? text : "";
  g_free(text);
  return copy;
}

JsValue property(JSCValue* object, const char* name) {
  return JsValue(jsc_value_object_get_property(object, name), g_object_unref);
}

// The value as JSON, or discarded when JavaScript's JSON text of it is not valid text.
Json as_json(JSCValue* value) {
  gchar* text = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
  if (text == nullptr) return Json(Json::value_t::discarded);
  return parse_bounded_json(take_text(text)).value_or(Json(Json::value_t::discarded));
}

// Whether a value holds one that the reader cut for nesting too deep.
bool holds_cut(const Json& value) {
  if (value.is_discarded()) return true;
  if (!value.is_structured()) return false;
  for (const auto& inner : value) {
    if (holds_cut(inner)) return true;
  }
  return false;
}

// The first argument that nests too deep; the arguments as a whole when they are no object.
UnreadableArgs too_deep_in(const Json& args) {
  if (args.is_object()) {
    for (const auto& [name, value] : args.items()) {
      if (holds_cut(value)) return {name, ArgsFault::too_deep};
    }
  }
  return {"args", ArgsFault::too_deep};
}

std::optional<BridgeCall> read_call(const Json& message) {
  if (!message.is_object()) return std::nullopt;
  const auto key = message.find("key");
  const auto id = message.find("id");
  const auto cmd = message.find("cmd");
  if (key == message.end() || !key->is_string()) return std::nullopt;
  if (id == message.end() || !id->is_number_unsigned() || cmd == message.end() || !cmd->is_string()) return std::nullopt;
  BridgeCall call{key->get<std::string>(), id->get<std::uint64_t>(), cmd->get<std::string>(), Json::object()};
  if (const auto raw = message.find("raw"); raw != message.end() && raw->is_array()) {
    RawBytes bytes;
    for (const auto& byte : *raw) {
      if (!byte.is_number_unsigned() || byte.get<unsigned>() > 255) return std::nullopt;
      bytes.bytes.push_back(static_cast<std::uint8_t>(byte.get<unsigned>()));
    }
    call.payload = std::move(bytes);
  } else if (const auto args = message.find("args"); args != message.end()) {
    if (holds_cut(*args)) {
      call.payload = std::unexpected(too_deep_in(*args));
    } else {
      call.payload = *args;
    }
  }
  return call;
}

// The first argument whose value is not valid text; the arguments as a whole when the fault
// is elsewhere (in a name, or in a payload that is not an object).
UnreadableArgs invalid_text_in(JSCValue* args) {
  if (jsc_value_is_object(args) && !jsc_value_is_array(args)) {
    gchar** names = jsc_value_object_enumerate_properties(args);
    for (gchar** name = names; name != nullptr && *name != nullptr; ++name) {
      if (as_json(property(args, *name).get()).is_discarded()) {
        UnreadableArgs found{*name};
        g_strfreev(names);
        return found;
      }
    }
    g_strfreev(names);
  }
  return {"args"};
}

// JSON.stringify writes a lone surrogate as a \u escape, which nlohmann::json refuses; the
// page's own JSON reader takes the message apart so that the call can still be answered.
std::optional<BridgeCall> read_with_invalid_text(JSCContext* context, const std::string& text) {
  const JsValue message(jsc_value_new_from_json(context, text.c_str()), g_object_unref);
  if (!message || !jsc_value_is_object(message.get())) return std::nullopt;
  Json header = Json::object();
  for (const char* name : {"key", "id", "cmd", "raw"}) {
    const JsValue value = property(message.get(), name);
    if (jsc_value_is_undefined(value.get())) continue;
    Json read = as_json(value.get());
    // A name that is not valid text cannot match the key or a command; it is read as best it can be.
    header[name] = !read.is_discarded() ? read : Json(take_text(jsc_value_to_string(value.get())));
  }
  auto call = read_call(header);
  if (!call || !std::holds_alternative<Json>(*call->payload)) return call;
  const JsValue args = property(message.get(), "args");
  if (jsc_value_is_undefined(args.get())) return call;
  if (Json read = as_json(args.get()); !read.is_discarded()) {
    call->payload = std::move(read);
  } else {
    call->payload = std::unexpected(invalid_text_in(args.get()));
  }
  return call;
}

}  // namespace

std::optional<BridgeCall> read_bridge_call(JSCValue* message) {
  if (!jsc_value_is_string(message)) return std::nullopt;
  const std::string text = take_text(jsc_value_to_string(message));
  // Read once: a value nested too deep is cut, for the call to be refused saying so.
  const auto parsed = read_bounded_json(text, DeepValues::cut);
  if (parsed) return read_call(*parsed);
  return read_with_invalid_text(jsc_value_get_context(message), text);
}

}  // namespace lumen::gtk
