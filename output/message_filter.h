#pragma once
// The retry policy for calls that a busy spreadsheet application rejects. A rejection of the
// "retry later" kind is retried after 2000 ms, without limit; any other rejection cancels the
// call. While the workbook is open the user is told why the write waits.
//
// The filter of the main thread lives in a TMessageFilterSlot that the output connection owns;
// RegisterFilter puts a new filter there (the previous one is released), RevokeFilter removes it.

#include <QtGlobal>

#include <functional>
#include <memory>

class TMessageFilter;

struct TMessageFilterSlot {
  std::shared_ptr<TMessageFilter> FFilter;
};

class TMessageFilter {
 public:
  static constexpr quint32 SERVERCALL_ISHANDLED = 0;
  static constexpr quint32 SERVERCALL_REJECTED = 1;
  static constexpr quint32 SERVERCALL_RETRYLATER = 2;
  static constexpr quint32 PENDINGMSG_WAITDEFPROCESS = 2;

  // aExcelOpened: whether the workbook is open (the connection's FExcelOpened).
  // aNotifyBusy: tells the user that the write waits; called before each retry while open.
  TMessageFilter(std::function<bool()> aExcelOpened, std::function<void()> aNotifyBusy);

  quint32 HandleInComingCall(quint32 dwCallType, quintptr htaskCaller, quint32 dwTickCount, void* lpInterfaceInfo);
  // Milliseconds until the call is retried, or -1 to cancel it.
  qint32 RetryRejectedCall(quintptr htaskCallee, quint32 dwTickCount, quint32 dwRejectType);
  quint32 MessagePending(quintptr htaskCallee, quint32 dwTickCount, quint32 dwPendingType);

  // Installs a new filter built like this one into aSlot.
  void RegisterFilter(TMessageFilterSlot& aSlot);
  static void RevokeFilter(TMessageFilterSlot& aSlot);

 private:
  std::function<bool()> FExcelOpened;
  std::function<void()> FNotifyBusy;
};
