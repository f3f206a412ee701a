#include "state/session_records.hpp"

namespace json {

Result<vb::Auth> Codec<vb::Auth>::read(const Value& v) {
    if (!v.is_object()) return detail::invalid_type(v, expected);
    const Value* kind = nullptr;
    for (const auto& m : v.as_object()) {
        if (m.key != "kind") continue;
        if (kind != nullptr) return std::unexpected(Error{"duplicate field `kind`", m.key_position});
        kind = &m.value;
    }
    if (kind == nullptr) return detail::fail("missing field `kind`", v);
    if (!kind->is_string()) return detail::invalid_type(*kind, "variant identifier");
    auto as_auth = [](auto r) -> Result<vb::Auth> {
        if (!r) return std::unexpected(std::move(r.error()));
        return vb::Auth{std::move(*r)};
    };
    if (kind->as_string() == "password") return as_auth(Codec<vb::PasswordAuth>::read(v));
    if (kind->as_string() == "o_auth") return as_auth(Codec<vb::OAuthAuth>::read(v));
    return detail::fail("unknown variant `" + kind->as_string() + "`, expected `password` or `o_auth`", *kind);
}

Value Codec<vb::Auth>::write(const vb::Auth& auth) {
    Object members{Member{"kind", {}, Value{auth.index() == 0 ? "password" : "o_auth"}}};
    std::visit(
        [&](const auto& variant) {
            Value own = Codec<std::remove_cvref_t<decltype(variant)>>::write(variant);
            for (auto& m : own.as_object()) members.push_back(std::move(m));
        },
        auth);
    return Value{std::move(members)};
}

}  // namespace json
