// The few Windows Runtime interfaces that toasts need, declared here because MinGW-w64's headers
// carry no Windows.UI.Notifications or Windows.Data.Xml.Dom. Each one's IID and the order of its
// methods must match the Windows SDK's IDL: tests/platform/win32/e2e/toast_abi_check.py compares
// them. Every method up to the last one the shell calls is declared, so the vtable slots line up.
#pragma once

#include <windows.h>

#include <eventtoken.h>
#include <hstring.h>
#include <inspectable.h>

#include <cstdint>

namespace mirel::win32::winrt {

// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" as a GUID, at compile time.
consteval GUID make_guid(const char (&text)[37]) {
  // Reads `digits` hexadecimal digits starting at offset `from`, most significant first, in either
  // case: "9D" gives 9 * 16 + 13 = 157. The characters are not checked, so the offsets below must
  // step over the dashes.
  auto hex = [&](int from, int digits) {
    std::uint64_t v = 0;
    for (int i = from; i < from + digits; ++i) {
      const char c = text[i];
      v = v * 16 + static_cast<std::uint64_t>(c >= '0' && c <= '9'   ? c - '0'
                                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                                     : c - 'A' + 10);
    }
    return v;
  };
  GUID g{};
  // The dashes stand at offsets 8, 13, 18 and 23, so the groups begin at 0, 9, 14, 19 and 24.
  // "F7F3A506-1E87-..." gives Data1 0xF7F3A506 and Data2 0x1E87.
  g.Data1 = static_cast<unsigned long>(hex(0, 8));
  g.Data2 = static_cast<unsigned short>(hex(9, 4));
  g.Data3 = static_cast<unsigned short>(hex(14, 4));
  // The last two groups are stored byte by byte in the order written, unlike the integers before
  // them, so each pair of digits fills one element.
  g.Data4[0] = static_cast<unsigned char>(hex(19, 2));
  g.Data4[1] = static_cast<unsigned char>(hex(21, 2));
  // The last round, i = 5, reads offsets 34 and 35, the end of the 36 characters.
  for (int i = 0; i < 6; ++i) g.Data4[2 + i] = static_cast<unsigned char>(hex(24 + 2 * i, 2));
  return g;
}

// COM interfaces have no virtual destructor: Release is how an object goes.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// Windows.UI.Notifications.ToastDismissalReason
enum class toast_dismissal_reason : std::int32_t {
  // The numbers cross the ABI as 32-bit integers, so they must keep these values whatever the
  // names.
  user_canceled = 0,
  application_hidden = 1,
  timed_out = 2
};
// Windows.UI.Notifications.NotificationSetting
enum class notification_setting : std::int32_t { enabled = 0 };

// The handler interfaces below take this type by pointer before it is defined.
struct toast_notification;
struct toast_notifier;

// Windows.Data.Xml.Dom.IXmlDocument
struct xml_document : IInspectable {
  // Templates that ask for an interface read its identifier as I::iid. A static member adds
  // nothing to the object or its vtable.
  static constexpr GUID iid = make_guid("F7F3A506-1E87-42D6-BCFB-B8C809FA5494");
  // Only passed on to the toast; none of its methods are called.
};

// Windows.Data.Xml.Dom.IXmlDocumentIO
struct xml_document_io : IInspectable {
  static constexpr GUID iid = make_guid("6CD0E74E-EE65-4489-9EBF-CA43E87BA637");
  // IUnknown and IInspectable fill slots 0 to 5, so the first method declared in an interface
  // derived from IInspectable is slot 6. A method inserted above it would send this call to the
  // wrong function.
  virtual HRESULT STDMETHODCALLTYPE LoadXml(HSTRING xml) = 0;
};

// Windows.UI.Notifications.IToastDismissedEventArgs
struct toast_dismissed_event_args : IInspectable {
  static constexpr GUID iid = make_guid("3F89D935-D9CB-4538-A0F0-FFE7659938F8");
  virtual HRESULT STDMETHODCALLTYPE get_Reason(toast_dismissal_reason* value) = 0;
};

// Windows.Foundation.TypedEventHandler<Windows.UI.Notifications.ToastNotification*,
// Windows.UI.Notifications.ToastDismissedEventArgs*>
struct toast_dismissed_handler : IUnknown {
  // A delegate derives from IUnknown directly, which puts Invoke in slot 3; deriving from
  // IInspectable would move it to 6.
  static constexpr GUID iid = make_guid("61C2402F-0ED0-5A18-AB69-59F4AA99A368");
  // Here the system is the caller and the program implements the method. Both pointers are
  // borrowed for the call: a handler that keeps one must add its own reference.
  virtual HRESULT STDMETHODCALLTYPE Invoke(toast_notification* sender,
                                           toast_dismissed_event_args* args) = 0;
};

// Windows.Foundation.TypedEventHandler<Windows.UI.Notifications.ToastNotification*, IInspectable*>
struct toast_activated_handler : IUnknown {
  // Each instantiation of the generic handler has its own identifier, so this one and the
  // dismissal handler's cannot be exchanged, although their Invoke methods look alike.
  static constexpr GUID iid = make_guid("AB54DE2D-97D9-5528-B6AD-105AFE156530");
  virtual HRESULT STDMETHODCALLTYPE Invoke(toast_notification* sender, IInspectable* args) = 0;
};

// Windows.UI.Notifications.IToastNotification
struct toast_notification : IInspectable {
  static constexpr GUID iid = make_guid("997E2675-059E-4E60-8B06-1760917C8B80");
  virtual HRESULT STDMETHODCALLTYPE get_Content(xml_document** value) = 0;
  // Declared with a plain IUnknown pointer, which is passed the same way as a pointer to a more
  // specific interface, so the slot keeps its shape.
  virtual HRESULT STDMETHODCALLTYPE put_ExpirationTime(IUnknown* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ExpirationTime(IUnknown** value) = 0;
  // The token written here is what remove_Dismissed takes to end the registration. The toast holds
  // its own reference to the handler, so the caller may release its one afterwards.
  virtual HRESULT STDMETHODCALLTYPE add_Dismissed(toast_dismissed_handler* handler,
                                                  EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_Dismissed(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_Activated(toast_activated_handler* handler,
                                                  EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_Activated(EventRegistrationToken token) = 0;
};

// Windows.UI.Notifications.IToastNotification2
struct toast_notification2 : IInspectable {
  // A second interface of the same toast object, reached through QueryInterface and not by
  // casting: its slots start again at 6.
  static constexpr GUID iid = make_guid("9DFB9FD1-143A-490E-90BF-B9FBA7132DE7");
  virtual HRESULT STDMETHODCALLTYPE put_Tag(HSTRING value) = 0;
  // The getters hold places: without this one, put_Group would move from slot 8 to 7 and a call to
  // it would land on get_Tag.
  virtual HRESULT STDMETHODCALLTYPE get_Tag(HSTRING* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Group(HSTRING value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Group(HSTRING* value) = 0;
};

// Windows.UI.Notifications.IToastNotificationFactory
struct toast_notification_factory : IInspectable {
  static constexpr GUID iid = make_guid("04124B20-82C6-4229-B109-FD9ED4662B53");
  // The content should be loaded before this call. The new toast arrives with a reference that the
  // caller must release.
  virtual HRESULT STDMETHODCALLTYPE CreateToastNotification(xml_document* content,
                                                            toast_notification** value) = 0;
};

// Windows.UI.Notifications.IToastNotifier
struct toast_notifier : IInspectable {
  static constexpr GUID iid = make_guid("75927B93-03F3-41EC-91D3-6E5BAC1B38E7");
  virtual HRESULT STDMETHODCALLTYPE Show(toast_notification* notification) = 0;
  // Takes the toast object and not its tag, so whoever wants to hide a toast later has to keep the
  // object that was shown.
  virtual HRESULT STDMETHODCALLTYPE Hide(toast_notification* notification) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Setting(notification_setting* value) = 0;
};

// Windows.UI.Notifications.IToastNotificationManagerStatics
struct toast_notification_manager_statics : IInspectable {
  static constexpr GUID iid = make_guid("50AC103F-D235-4598-BBEF-98FE4D1A3AD4");
  // Not interchangeable with the next method, which names the application explicitly; its
  // declaration keeps that one in slot 7.
  virtual HRESULT STDMETHODCALLTYPE CreateToastNotifier(toast_notifier** result) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateToastNotifierWithId(HSTRING application_id,
                                                              toast_notifier** result) = 0;
};

#pragma GCC diagnostic pop

// The runtime classes, by the names the system registers them under.
inline constexpr wchar_t toast_notification_manager_class[] =
    L"Windows.UI.Notifications.ToastNotificationManager";
// Used to get the factory, since a toast is made from a document; the XML document below is
// activated directly, without arguments.
inline constexpr wchar_t toast_notification_class[] = L"Windows.UI.Notifications.ToastNotification";
inline constexpr wchar_t xml_document_class[] = L"Windows.Data.Xml.Dom.XmlDocument";

}  // namespace mirel::win32::winrt
