#pragma once
// Reading a stored file whose root also carries keys of an earlier form: the
// current record and the legacy keys are read from one parsed value, so that
// a key doubled under its old and new spelling fails the whole file.

#include <string_view>
#include <utility>

#include "json/record.hpp"

namespace vb {

template <class Current, class Legacy>
struct WithLegacyKeys {
    Current current;
    Legacy legacy;
};

template <class Current, class Legacy>
json::Result<WithLegacyKeys<Current, Legacy>> read_with_legacy_keys(std::string_view text) {
    auto value = json::parse(text);
    if (!value) return std::unexpected(std::move(value.error()));
    auto current = json::Codec<Current>::read(*value);
    if (!current) return std::unexpected(std::move(current.error()));
    auto legacy = json::Codec<Legacy>::read(*value);
    if (!legacy) return std::unexpected(std::move(legacy.error()));
    return WithLegacyKeys<Current, Legacy>{std::move(*current), std::move(*legacy)};
}

}  // namespace vb
