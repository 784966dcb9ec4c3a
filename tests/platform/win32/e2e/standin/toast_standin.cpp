// A stand-in for the system's toast classes, for the tests under Wine, which has none: registered
// under HKLM\Software\Microsoft\WindowsRuntime\ActivatableClassId for
// Windows.UI.Notifications.ToastNotificationManager, Windows.UI.Notifications.ToastNotification
// and Windows.Data.Xml.Dom.XmlDocument, it records what it is asked to show, one JSON line each in
// the file MIREL_TOAST_LOG names:
//   {"event":"notifier","app-id":ID}                   a notifier was made for ID
//   {"event":"show","tag":T,"group":G,"xml":X,"texts":[...]}   the texts as an XML parser reads X
//   {"event":"hide","tag":T,"group":G}
// The document is parsed by Wine's MSXML, so a document that is not well-formed is refused as the
// system refuses it. MIREL_TOAST_SETTING=unknown makes the notifier's setting unreadable, as it is
// for an identifier that no shortcut carries. The tests reach two exports of their own:
//   toast_standin_dismiss(tag, reason)   raises a shown toast's Dismissed event (reason as the
//                                        system's ToastDismissalReason) from another thread
//   toast_standin_activate(tag)          raises its Activated event, as a click does
// The interface declarations are the shell's own; tests/platform/win32/e2e/toast_abi_check.py holds
// them against the Windows SDK.
#include <windows.h>

#include <activation.h>
#include <msxml2.h>
#include <roapi.h>
#include <winstring.h>

#include <atomic>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/win32/toast_abi.hpp"

namespace {

namespace winrt = mirel::win32::winrt;

// These identifiers are spelled out here and turned into constants by make_guid, so they can serve
// as static iid members and in the comparisons of QueryInterface.
constexpr GUID iid_activation_factory = winrt::make_guid("00000035-0000-0000-C000-000000000046");
constexpr GUID iid_inspectable = winrt::make_guid("AF86E2E0-B12D-4C6A-9C5A-D7AA65101E90");
// IAgileObject, a marker interface without methods of its own. Answering to it tells COM that the
// object may be called from any thread without a proxy, which fits the atomic reference count and
// the events raised on other threads.
constexpr GUID iid_agile = winrt::make_guid("94EA2B94-E9CC-49E0-C0FF-EE64CA8F5B90");
constexpr GUID clsid_dom_document30 = winrt::make_guid("F5078F32-C551-11D3-89B9-0000F81FE221");
constexpr GUID iid_dom_document = winrt::make_guid("2933BF81-7B36-11D2-B20E-00C04F983E60");

std::string utf8(std::wstring_view text) {
  if (text.empty()) return {};
  // The length is passed explicitly, so neither call counts or writes a terminator and n is
  // exactly the size of the result: "é" gives n = 2. The empty text returns earlier because the
  // conversion fails on a length of 0.
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n : 0, '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                        nullptr, nullptr);
  return out;
}

std::wstring text_of(HSTRING s) {
  UINT32 n = 0;
  // The length comes from the HSTRING and not from a terminator, so characters after an embedded
  // null are kept.
  const wchar_t* raw = ::WindowsGetStringRawBuffer(s, &n);
  return raw ? std::wstring(raw, n) : std::wstring();
}

std::string env(const char* name) {
  char buffer[2048];
  const DWORD n = ::GetEnvironmentVariableA(name, buffer, sizeof buffer);
  // On success n leaves out the terminator; when the buffer is too small it is the size needed,
  // terminator included. A value of 2047 characters thus still fits, while one of 2048 gives n =
  // 2049 and is treated like an unset variable: the result is empty.
  return n && n < sizeof buffer ? std::string(buffer, n) : std::string();
}

// Appends one event as a line to the log. Failures are silent: without a log path, or when the
// file cannot be opened, the event is dropped and the calling method goes on as usual.
void record(const nlohmann::json& event) {
  const std::string path = env("MIREL_TOAST_LOG");
  if (path.empty()) return;
  // With the replace handler, invalid UTF-8 becomes a replacement character. The default handler
  // would throw, and an exception must not leave a COM method.
  const std::string line =
      event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  // The length -1 makes the count include the terminator, so the buffer has room for it and
  // c_str() below ends at the path's own end.
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
  std::wstring wide(n, L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), n);
  // FILE_APPEND_DATA without general write access puts each write at the current end of the file.
  // Sharing for reading and writing lets a test read the log, or another process append to it,
  // while it is open here.
  HANDLE file = ::CreateFileW(wide.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  ::WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  ::CloseHandle(file);
}

// IUnknown and IInspectable for an object implementing the interfaces Is.
template <class... Is>
class object : public Is... {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Each interface in Is brings its own IInspectable base, so a plain cast would be ambiguous.
    // Going through the first interface settles it and gives the same pointer every time, as COM's
    // identity rule demands for IUnknown.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid_inspectable) ||
        IsEqualIID(riid, iid_agile))
      *out = static_cast<IInspectable*>(
          static_cast<std::tuple_element_t<0, std::tuple<Is...>>*>(this));
    ((IsEqualIID(riid, Is::iid) ? (void)(*out = static_cast<Is*>(this)) : (void)0), ...);
    if (!*out) return E_NOINTERFACE;
    // The caller receives a reference of its own. An unknown interface has returned before this,
    // with *out null and the count unchanged.
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The decremented value is kept in a local because m_refs no longer exists once the object has
    // deleted itself.
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE GetIids(ULONG* count, IID** iids) override {
    *count = 0;
    *iids = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING* name) override {
    *name = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel* level) override {
    *level = BaseTrust;
    return S_OK;
  }

 protected:
  // Protected, so that outside code ends an object through Release and cannot delete it while
  // others hold references.
  virtual ~object() = default;

 private:
  // Starts at 1 for whoever wrote "new". The factory methods hand that reference straight to their
  // caller, which is why they do not call AddRef.
  std::atomic<ULONG> m_refs{1};
};

// Adds the static iid member that the QueryInterface of object expects of every interface in its
// list.
struct activation_factory_iface : IActivationFactory {
  static constexpr GUID iid = iid_activation_factory;
};

// Serves both as the activation factory of its class and as the document: DllGetActivationFactory
// hands one out as the factory, and ActivateInstance makes a fresh one to load.
class xml_document final
    : public object<winrt::xml_document, winrt::xml_document_io, activation_factory_iface> {
 public:
  HRESULT STDMETHODCALLTYPE LoadXml(HSTRING xml) override {
    m_xml = text_of(xml);
    IXMLDOMDocument* dom = nullptr;
    if (FAILED(::CoCreateInstance(clsid_dom_document30, nullptr, CLSCTX_INPROC_SERVER,
                                  iid_dom_document, reinterpret_cast<void**>(&dom))))
      return E_FAIL;
    BSTR text = ::SysAllocStringLen(m_xml.data(), static_cast<UINT>(m_xml.size()));
    VARIANT_BOOL loaded = VARIANT_FALSE;
    HRESULT hr = dom->loadXML(text, &loaded);
    ::SysFreeString(text);
    // Both results are needed: for text that does not parse, loadXML returns S_FALSE, which
    // SUCCEEDED accepts, and only the flag tells that nothing was loaded.
    if (SUCCEEDED(hr) && loaded == VARIANT_TRUE) {
      IXMLDOMNodeList* nodes = nullptr;
      BSTR query = ::SysAllocString(L"/toast/visual/binding/text");
      // A failed or empty selection does not fail the load: hr keeps the result of loadXML, and a
      // document without such text elements simply records no texts.
      if (SUCCEEDED(dom->selectNodes(query, &nodes)) && nodes) {
        long count = 0;
        nodes->get_length(&count);
        for (long i = 0; i < count; ++i) {
          IXMLDOMNode* node = nullptr;
          BSTR value = nullptr;
          if (SUCCEEDED(nodes->get_item(i, &node)) && node && SUCCEEDED(node->get_text(&value)))
            m_texts.push_back(utf8(value ? value : L""));
          if (value) ::SysFreeString(value);
          if (node) node->Release();
        }
        nodes->Release();
      }
      ::SysFreeString(query);
    } else {
      hr = static_cast<HRESULT>(0xC00CE558);  // the system's "not well-formed"
    }
    dom->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable** instance) override {
    *instance = static_cast<winrt::xml_document*>(new xml_document());
    return S_OK;
  }

  std::wstring m_xml;
  std::vector<std::string> m_texts;
};

class toast final : public object<winrt::toast_notification, winrt::toast_notification2> {
 public:
  // Copies the text and the parsed strings, so the toast does not depend on the document living on
  // or staying unchanged.
  explicit toast(xml_document* content) : m_xml(content->m_xml), m_texts(content->m_texts) {}

  HRESULT STDMETHODCALLTYPE get_Content(winrt::xml_document**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_ExpirationTime(IUnknown*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ExpirationTime(IUnknown**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_Dismissed(winrt::toast_dismissed_handler* handler,
                                          EventRegistrationToken* token) override {
    // The new handler is referenced before the old one is released, so adding the same handler
    // again cannot destroy it in between. There is one slot: a later handler replaces the earlier
    // one.
    handler->AddRef();
    if (m_dismissed) m_dismissed->Release();
    m_dismissed = handler;
    token->value = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_Dismissed(EventRegistrationToken) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE add_Activated(winrt::toast_activated_handler* handler,
                                          EventRegistrationToken* token) override {
    handler->AddRef();
    if (m_activated) m_activated->Release();
    m_activated = handler;
    token->value = 2;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_Activated(EventRegistrationToken) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE put_Tag(HSTRING value) override {
    m_tag = utf8(text_of(value));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Tag(HSTRING* value) override {
    return ::WindowsCreateString(nullptr, 0, value);
  }
  HRESULT STDMETHODCALLTYPE put_Group(HSTRING value) override {
    m_group = utf8(text_of(value));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Group(HSTRING* value) override {
    return ::WindowsCreateString(nullptr, 0, value);
  }

  std::wstring m_xml;
  std::vector<std::string> m_texts;
  std::string m_tag, m_group;
  // Both handler pointers own a reference, held until another handler replaces it or the toast is
  // destroyed. Null means that no handler was added, and the exports then raise nothing.
  winrt::toast_dismissed_handler* m_dismissed = nullptr;
  winrt::toast_activated_handler* m_activated = nullptr;

 private:
  ~toast() override {
    if (m_dismissed) m_dismissed->Release();
    if (m_activated) m_activated->Release();
  }
};

// The toasts shown and not hidden, by tag, for the tests' exports.
struct shown_toasts {
  // Guards by_tag, which the shell's calls and the tests' exports may reach from different
  // threads.
  std::mutex lock;
  // Each entry owns one reference to its toast, so a shown toast and its handlers outlive the
  // shell's own pointer.
  std::map<std::string, toast*> by_tag;
};
shown_toasts& shown() {
  static shown_toasts instance;  // one per process, as the system's notification platform is
  return instance;
}

class dismissed_args final : public object<winrt::toast_dismissed_event_args> {
 public:
  explicit dismissed_args(winrt::toast_dismissal_reason reason) : m_reason(reason) {}
  HRESULT STDMETHODCALLTYPE get_Reason(winrt::toast_dismissal_reason* value) override {
    *value = m_reason;
    return S_OK;
  }

 private:
  winrt::toast_dismissal_reason m_reason;
};

class notifier final : public object<winrt::toast_notifier> {
 public:
  HRESULT STDMETHODCALLTYPE Show(winrt::toast_notification* notification) override {
    // The cast is valid only for toasts made by toast_factory; any other implementation of the
    // interface would be misread.
    auto* t = static_cast<toast*>(notification);
    record({{"event", "show"},
            {"tag", t->m_tag},
            {"group", t->m_group},
            {"xml", utf8(t->m_xml)},
            {"texts", t->m_texts}});
    std::lock_guard<std::mutex> hold(shown().lock);
    // Taken before the slot's old reference is dropped, because the slot may hold this very toast:
    // showing it twice goes from 2 references to 3 and back to 2.
    t->AddRef();
    auto& slot = shown().by_tag[t->m_tag];
    if (slot) slot->Release();  // the same tag and group: replaced in place
    slot = t;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Hide(winrt::toast_notification* notification) override {
    auto* t = static_cast<toast*>(notification);
    // Recorded even when the toast is no longer in the map, so the log tells what the shell asked
    // for and not whether it had an effect.
    record({{"event", "hide"}, {"tag", t->m_tag}, {"group", t->m_group}});
    std::lock_guard<std::mutex> hold(shown().lock);
    // The pointer is compared as well as the tag. If A and then B were shown under one tag, hiding
    // A leaves B in place. No Dismissed handler is called from here.
    if (const auto it = shown().by_tag.find(t->m_tag);
        it != shown().by_tag.end() && it->second == t) {
      it->second->Release();
      shown().by_tag.erase(it);
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Setting(winrt::notification_setting* value) override {
    // The variable is read at each call. In this case *value is left untouched, so a caller has to
    // check the result first.
    if (env("MIREL_TOAST_SETTING") == "unknown") return static_cast<HRESULT>(0x80070490);
    *value = winrt::notification_setting::enabled;
    return S_OK;
  }
};

class manager final
    : public object<winrt::toast_notification_manager_statics, activation_factory_iface> {
 public:
  HRESULT STDMETHODCALLTYPE CreateToastNotifier(winrt::toast_notifier**) override {
    return E_NOTIMPL;  // a desktop program must name itself
  }
  HRESULT STDMETHODCALLTYPE CreateToastNotifierWithId(HSTRING id,
                                                      winrt::toast_notifier** result) override {
    record({{"event", "notifier"}, {"app-id", utf8(text_of(id))}});
    *result = new notifier();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable**) override { return E_NOTIMPL; }
};

class toast_factory final
    : public object<winrt::toast_notification_factory, activation_factory_iface> {
 public:
  HRESULT STDMETHODCALLTYPE CreateToastNotification(winrt::xml_document* content,
                                                    winrt::toast_notification** value) override {
    // The content must be this DLL's own xml_document, since its fields are read directly through
    // the cast.
    if (!content) return E_INVALIDARG;
    *value = new toast(static_cast<xml_document*>(content));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable**) override { return E_NOTIMPL; }
};

// Takes a toast out of the map, so one showing can be dismissed or activated once; a second call
// with the tag finds nothing until it is shown again. The lock is released on return, before any
// handler runs, which lets a handler call Show or Hide without blocking on it.
toast* take_shown(const char* tag) {
  std::lock_guard<std::mutex> hold(shown().lock);
  const auto it = shown().by_tag.find(tag);
  if (it == shown().by_tag.end()) return nullptr;
  toast* t = it->second;
  shown().by_tag.erase(it);
  return t;  // the map's reference, now the caller's
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT WINAPI
    DllGetActivationFactory(HSTRING class_id, IActivationFactory** out) {
  // Every call makes a new factory, whose first reference goes to the caller. For an unknown class
  // *out is not written.
  const std::wstring name = text_of(class_id);
  if (name == winrt::toast_notification_manager_class)
    *out = static_cast<activation_factory_iface*>(new manager());
  else if (name == winrt::toast_notification_class)
    *out = static_cast<activation_factory_iface*>(new toast_factory());
  else if (name == winrt::xml_document_class)
    *out = static_cast<activation_factory_iface*>(new xml_document());
  else
    return CLASS_E_CLASSNOTAVAILABLE;
  return S_OK;
}

// The system raises toast events on threads of its own; so does the stand-in. Returns whether a
// toast with `tag` was shown.
extern "C" __declspec(dllexport) BOOL WINAPI toast_standin_dismiss(const char* tag, int reason) {
  toast* t = take_shown(tag);
  if (!t) return FALSE;
  // The handler runs on another thread, but join waits for it, so its effects are complete when
  // the export returns. A handler must therefore not wait for the thread that called the export.
  std::thread([t, reason] {
    if (t->m_dismissed) {
      auto* args = new dismissed_args(static_cast<winrt::toast_dismissal_reason>(reason));
      t->m_dismissed->Invoke(t, args);
      // Gives up the reference from "new"; a handler that wants the arguments for longer takes its
      // own during Invoke.
      args->Release();
    }
    t->Release();
  }).join();
  return TRUE;
}

extern "C" __declspec(dllexport) BOOL WINAPI toast_standin_activate(const char* tag) {
  toast* t = take_shown(tag);
  if (!t) return FALSE;
  std::thread([t] {
    // The handler receives null for its arguments and must not dereference them.
    if (t->m_activated) t->m_activated->Invoke(t, nullptr);
    t->Release();
  }).join();
  return TRUE;
}
