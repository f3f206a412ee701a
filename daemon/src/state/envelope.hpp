#pragma once
// The `data` wrapper of every enveloped cloud answer.

#include "json/record.hpp"

namespace vb {

template <class T>
struct Envelope {
    T data{};
};

// The same wrapper on the answer to a rule-set push, named apart in errors.
template <class T>
struct PushEnvelope {
    T data{};
};

}  // namespace vb

template <class T>
struct json::Record<vb::Envelope<T>> {
    static constexpr std::string_view name = "Envelope";
    static constexpr auto members = std::tuple{json::required("data", &vb::Envelope<T>::data)};
};

template <class T>
struct json::Record<vb::PushEnvelope<T>> {
    static constexpr std::string_view name = "PushEnvelope";
    static constexpr auto members = std::tuple{json::required("data", &vb::PushEnvelope<T>::data)};
};

namespace vb {

// Reads an enveloped answer and gives what it wraps.
template <class Wrapper>
json::Result<decltype(Wrapper::data)> read_wrapped(std::string_view body) {
    auto wrapper = json::from_text<Wrapper>(body);
    if (!wrapper) return std::unexpected(std::move(wrapper.error()));
    return std::move(wrapper->data);
}

}  // namespace vb
