#pragma once
// A COM object that implements one of WebView2's one-method interfaces
// (completion and event handlers) with a function: reference counted, and
// answering QueryInterface for IUnknown and the interface's id.

#include <windows.h>

#include <atomic>
#include <functional>

namespace winhost {

template <class Interface, const IID& interface_id, class... Args>
class ComCallback final : public Interface {
public:
    using Function = std::function<HRESULT(Args...)>;

    // A new object holding one reference, which the caller hands on.
    static Interface* make(Function function) { return new ComCallback(std::move(function)); }

    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return function_(args...); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, interface_id)) {
            *object = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

private:
    explicit ComCallback(Function function) : function_(std::move(function)) {}
    Function function_;
    std::atomic<ULONG> references_{1};
};

}  // namespace winhost
