/*
 * Runs one request of a side client from start to end and leaves its outcome in the caller's
 * LastResult. A 200 goes through the caller's reader; any other status, 0 included, is recorded as
 * a failure together with the reply's root. The callbacks run on the calling thread, in the order
 * answered, read, afterRead.
 */
#include "meetsdk/mtsdk/side_call.h"

#include "platform/netkit/json.h"
#include "platform/netkit/log.h"

namespace mtsdk {

int RunSideCall(ServiceConnection& connection, LastResult& last, const SideCall& call)
{
    const LogSite& at = call.site;
    NetWorker worker(connection.Manager());
    worker.set_url(call.path);
    for (const auto& [name, value] : call.headers)
        worker.add_header(name, value); // a line break in a value is refused by the kit, nothing sent
    if (call.logUrl)
        netkit::LogWrite(netkit::LogLevel::Info, at.file, at.line, at.function, "url = %s%s", connection.Addr().c_str(),
            call.path.c_str());

    std::string text;
    // The string_view compares characters, not pointers. Any method text other than "GET" is
    // posted.
    int status = std::string_view(call.method) == "GET" ? worker.get(call.body, text) : worker.post(call.body, text);
    netkit::JsonDocument document;
    if (status)
        document.Parse(text);
    if (call.answered)
        call.answered(status);
    // A body that is not JSON reads as an empty object.
    const netkit::JsonNode& root = document.Empty() ? *document.CreateObject() : *document.Root();
    if (status == 200) {
        // Without a reader, a 200 alone counts as a successful read.
        ReadResult read = call.read ? call.read(root, text.size()) : ReadResult { true, {} };
        if (read.ok && call.afterRead)
            call.afterRead();
        last.SetReadOutcome(at, read);
    } else {
        last.SetFailure(at, status, root, worker);
    }
    ErrorRes outcome = last.Get();
    netkit::LogWrite(netkit::LogLevel::Info, at.file, at.line, at.function, "EC: %d, %s, httpCode: %d", outcome.error,
        outcome.description.c_str(), status);
    return status;
}

} // namespace mtsdk
