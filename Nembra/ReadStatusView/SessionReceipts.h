#pragma once

#include "NBCore/APIClient/APIClient.h"
#include "NBCore/Models/AccountSession.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace Nembra {

// How many pages of receipts one reload asks for at most: a server that keeps handing out new tokens
// would otherwise be asked for ever.
inline constexpr int sessionReceiptPages = 50;

// The session receipts of one event: its "dez.udizir.session_receipt" relations, 100 to a page, kept
// only when they are receipts of that very event. Paging ends at an empty or repeated token, after
// `sessionReceiptPages` pages or when cancelled, with what was gathered. A failed page fails the call.
// The client is held across the waits: the workspace that gave it may go meanwhile.
QCoro::Task<QList<NBCore::MatrixEvent>> sessionReceipts(std::shared_ptr<NBCore::APIClient> api, NBCore::AccountSession account,
                                                        QString room, QString target,
                                                        std::shared_ptr<NBCore::Cancellation> cancellation = {});

} // namespace Nembra
