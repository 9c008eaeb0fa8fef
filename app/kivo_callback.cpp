/*
 * Bodies of the observer callbacks that only trace: each writes its own name and a line end to
 * standard output and leaves its argument, where it has one, unread, so a null one does no harm
 * here.
 */
#include "app/kivo_callback.h"

#include "platform/sys/output.h"

void KivoCallBack::OnReadMessage(KivoSdk::IReBase*)
{
    sys::WriteStdout("OnReadMessage.\n");
}

void KivoCallBack::OnReadMessageReply(KivoSdk::IReBase*)
{
    sys::WriteStdout("OnReadMessageReply.\n");
}

void KivoCallBack::OnReadGpAction(KivoSdk::IReBase*)
{
    sys::WriteStdout("OnReadGpAction.\n");
}

void KivoCallBack::OnReadPowerApply(KivoSdk::StPowerApply*)
{
    sys::WriteStdout("OnReadPowerApply.\n");
}

void KivoCallBack::OnReadGpInfo(KivoSdk::IReBase*)
{
    sys::WriteStdout("OnReadGpInfo.\n");
}

void KivoCallBack::OnKickedOut(KivoSdk::IReBase*)
{
    sys::WriteStdout("OnKickedOut.\n");
}

void KivoCallBack::OnNetBreak()
{
    sys::WriteStdout("OnNetBreak.\n");
}
