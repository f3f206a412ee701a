#include "webview2_options.hpp"

#include <atomic>
#include <cstring>
#include <string>

#include "app_config.hpp"
#include "pal/windows/win_error.hpp"
#include "webview2_runtime.hpp"

namespace winhost {
namespace {

// A copy the runtime owns and frees with CoTaskMemFree.
HRESULT runtime_copy(const std::wstring& text, LPWSTR* out) {
    if (out == nullptr) return E_POINTER;
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (*out == nullptr) return E_OUTOFMEMORY;
    std::memcpy(*out, text.c_str(), bytes);
    return S_OK;
}

template <class Self>
class Referenced {
protected:
    ULONG add_reference() { return ++references_; }
    ULONG release_reference(Self* self) {
        const ULONG left = --references_;
        if (left == 0) delete self;
        return left;
    }

private:
    std::atomic<ULONG> references_{1};
};

class OwnSchemeRegistration final : public webview2::CustomSchemeRegistration, Referenced<OwnSchemeRegistration> {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, webview2::iid_custom_scheme_registration)) {
            *object = static_cast<webview2::CustomSchemeRegistration*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return add_reference(); }
    ULONG STDMETHODCALLTYPE Release() override { return release_reference(this); }

    HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* name) override {
        return runtime_copy(pal::windows::widen(shell::own_scheme), name);
    }
    HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* secure) override {
        if (secure == nullptr) return E_POINTER;
        *secure = TRUE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override {
        if (count == nullptr || origins == nullptr) return E_POINTER;
        *origins = static_cast<LPWSTR*>(CoTaskMemAlloc(sizeof(LPWSTR)));
        if (*origins == nullptr) return E_OUTOFMEMORY;
        const HRESULT copied = runtime_copy(pal::windows::widen(shell::own_origin), &(*origins)[0]);
        if (FAILED(copied)) {
            CoTaskMemFree(*origins);
            *origins = nullptr;
            return copied;
        }
        *count = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32, LPCWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* has) override {
        if (has == nullptr) return E_POINTER;
        *has = TRUE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL) override { return E_NOTIMPL; }
};

class Options final : public webview2::EnvironmentOptions, public webview2::EnvironmentOptions4, Referenced<Options> {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, webview2::iid_environment_options)) {
            *object = static_cast<webview2::EnvironmentOptions*>(this);
        } else if (IsEqualIID(id, webview2::iid_environment_options4)) {
            *object = static_cast<webview2::EnvironmentOptions4*>(this);
        } else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        add_reference();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return add_reference(); }
    ULONG STDMETHODCALLTYPE Release() override { return release_reference(this); }

    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* arguments) override {
        return runtime_copy(browser_arguments, arguments);
    }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* language) override { return runtime_copy(L"", language); }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* version) override {
        return runtime_copy(L"", version);
    }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
        if (allow == nullptr) return E_POINTER;
        *allow = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override { return E_NOTIMPL; }

    HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(UINT32* count,
                                                           webview2::CustomSchemeRegistration*** registrations) override {
        if (count == nullptr || registrations == nullptr) return E_POINTER;
        *registrations = static_cast<webview2::CustomSchemeRegistration**>(
            CoTaskMemAlloc(sizeof(webview2::CustomSchemeRegistration*)));
        if (*registrations == nullptr) return E_OUTOFMEMORY;
        (*registrations)[0] = new OwnSchemeRegistration;
        *count = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(UINT32, webview2::CustomSchemeRegistration**) override {
        return E_NOTIMPL;
    }
};

}  // namespace

webview2::EnvironmentOptions* make_environment_options() { return new Options; }

}  // namespace winhost
