#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace links {

// Reads one JSON object (RFC 8259, strict; the text must already be valid UTF-8) and
// hands each top-level member to onMember with its value as text: a string as its
// decoded content, a number as written, true/false as "true"/"false", null as nothing,
// and an array or object as its JSON text without insignificant white space. Nesting
// depth is only limited by memory: nothing here recurses.
// Gives nothing on success, otherwise a short fixed reason that never quotes the input.
class JsonMemberSink {
public:
    // Refers to the callable, which must outlive the call it is passed to.
    template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, JsonMemberSink>>>
    JsonMemberSink(F&& onMember) // NOLINT(bugprone-forwarding-reference-overload): guarded above
        : context_(const_cast<void*>(static_cast<const void*>(&onMember)))
        , call_([](void* context, std::string_view key, const std::optional<std::string_view>& value) {
            (*static_cast<std::remove_reference_t<F>*>(context))(key, value);
        }) {}
    void operator()(std::string_view key, const std::optional<std::string_view>& value) const {
        call_(context_, key, value);
    }

private:
    void* context_;
    void (*call_)(void*, std::string_view, const std::optional<std::string_view>&);
};
std::optional<std::string_view> readJsonObject(std::string_view text, JsonMemberSink onMember);

} // namespace links
