#pragma once
// The records of the QR-login and live-information jobs as they travel on the
// bus between the login model, the meeting window and the job thread: the
// SDK's own records, so both ends of each topic have one type.

#include "kivosdk/sdkdefine/device_qr_live_records.h"

// The request for a new QR identifier.
using QrUuidRequest = KivoSdk::ST_QRC_CREARE;
// One poll of a QR identifier's state.
using QrStatusQuery = KivoSdk::ST_QRC_QUERY;
// The reply of a QR status query: code, status ("merge" or "auth"), login name and session.
using QrAuthReply = KivoSdk::StQRAuthInfo;
// The reply of the live-broadcast assistant request.
using LiveInfoReply = KivoSdk::ST_LIVEINTO;
