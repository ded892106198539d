/*
 * Implements the retry policy for calls a busy application rejects: incoming calls count as
 * handled, pending messages get default processing, and a retry-later rejection is retried after
 * 2000 ms.
 */
#include "message_filter.h"

TMessageFilter::TMessageFilter(std::function<bool()> aExcelOpened, std::function<void()> aNotifyBusy)
    : FExcelOpened(std::move(aExcelOpened)), FNotifyBusy(std::move(aNotifyBusy)) {}

quint32 TMessageFilter::HandleInComingCall(quint32, quintptr, quint32, void*) { return SERVERCALL_ISHANDLED; }

qint32 TMessageFilter::RetryRejectedCall(quintptr, quint32, quint32 dwRejectType) {
  if (dwRejectType == SERVERCALL_RETRYLATER) {
    // The notice is given only while the open callback reports true.
    if (FExcelOpened && FExcelOpened() && FNotifyBusy) FNotifyBusy();
    return 2000;
  }
  return -1;
}

quint32 TMessageFilter::MessagePending(quintptr, quint32, quint32) { return PENDINGMSG_WAITDEFPROCESS; }

void TMessageFilter::RegisterFilter(TMessageFilterSlot& aSlot) {
  aSlot.FFilter = std::make_shared<TMessageFilter>(FExcelOpened, FNotifyBusy);
}

void TMessageFilter::RevokeFilter(TMessageFilterSlot& aSlot) { aSlot.FFilter.reset(); }
