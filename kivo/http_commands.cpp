/*
 * Builds a command's fields into one JSON document, posts it and hands back the reply text. The
 * request methods, send_name() apart, keep a fixed order: set the command name, call build(), add
 * their own fields, call send(). build() copies the values set so far, so setters come before it;
 * it also clears the document, so own fields come after it. Both send() methods go through post()
 * but judge the result differently: location and login commands need a JSON reply with status 200,
 * user-data commands take the body unread.
 */
#include "kivo/http_commands.h"

namespace kivo {

namespace {

void set_text(std::string& member, const char* text)
{
    if (text)
        member = text;
}

// Posts one command body; true with the whole reply body, or false with the
// connection closed instead of reused.
bool post(netkit::HttpRequestManager& manager, const char* path, const query_params& query, std::string body,
    std::string& reply)
{
    netkit::ConnectPool* pool = manager.Peek();
    if (!pool)
        return false;
    netkit::HttpLease connection = pool->Lease();
    if (!connection)
        return false;
    // The address is needed for the Host header. The connection is already leased at this point,
    // so it is dropped explicitly before giving up.
    if (pool->Addr().empty()) {
        connection.Drop();
        return false;
    }
    netkit::HttpRequest request;
    request.method = "POST";
    request.target = query.target(path);
    request.acceptGzip = true;
    // Content-Length is taken from body here, so the headers must be filled before body is moved
    // into the request below.
    request.headers = { { "Host", pool->Addr() }, { "Content-Type", "text/plain" },
        { "Connection", "Keep-Alive" }, { "Content-Length", std::to_string(body.size()) } };
    request.body = std::move(body);
    request.deadlineMs = pool->CallDeadlineMs();
    netkit::HttpReply answer;
    if (connection.Send(request, answer) != netkit::HttpFailure::None)
        return false;
    reply = std::move(answer.body);
    return true;
}

// Accepts both "status":"200" and "status":200. The text must match exactly, so "200 OK" fails, as
// does a reply without a status.
bool status_is_200(const netkit::JsonDocument& reply)
{
    const netkit::JsonNode* status = reply.FindFirst("status");
    if (!status)
        return false;
    if (status->IsString())
        return status->Text() == "200";
    return status->IsInteger() && status->IntValue() == 200;
}

// Null leaves the member out, while an empty text is still written as "". Callers that want the
// member present in either case pass "" instead of null.
void add_given(netkit::JsonNode& object, const char* key, const char* value)
{
    if (value)
        object.AddText(key, value);
}

} // namespace

namespace location {

location_command::location_command(netkit::HttpRequestManager& manager)
    : m_manager(manager)
{
}

// Only the pointer is kept, so path must outlive the command; the login commands pass a string
// literal.
location_command::location_command(netkit::HttpRequestManager& manager, const char* path)
    : m_manager(manager)
    , m_path(path)
{
}

location_command& location_command::set_tag(const char* tag) { set_text(m_tag, tag); return *this; }
location_command& location_command::set_cmd(const char* cmd) { set_text(m_cmd, cmd); return *this; }
location_command& location_command::set_ver(const char* ver) { set_text(m_ver, ver); return *this; }
location_command& location_command::set_dev(const char* dev) { set_text(m_dev, dev); return *this; }
location_command& location_command::set_devt(const char* devt) { set_text(m_devt, devt); return *this; }
location_command& location_command::set_os(const char* os) { set_text(m_os, os); return *this; }
location_command& location_command::set_app_id(const char* app_id) { set_text(m_app_id, app_id); return *this; }

// Starts a new document each time, so a command object can build again without fields left from
// the previous request. Values that were never set go out as empty texts.
void location_command::build()
{
    m_request.Clear();
    netkit::JsonNode* root = m_request.CreateObject();
    m_request.SetRoot(root);
    root->AddText("tag", m_tag);
    root->AddText("cmd", m_cmd);
    root->AddText("ver", m_ver);
    root->AddText("dev", m_dev);
    root->AddText("devt", m_devt);
    root->AddText("os", m_os);
    root->AddText("app_id", m_app_id);
}

// The command name travels twice, here and in the JSON body; both read m_cmd, so it has to be set
// before either is made.
query_params location_command::query() const
{
    query_params query;
    query.add("cmd", m_cmd);
    return query;
}

bool location_command::send(const query_params& query, std::string& reply)
{
    m_owner.Check();
    // Cleared first so that a failed post leaves no earlier reply in the document. The && below
    // then skips the parse, and the caller gets the text of the cleared document.
    m_reply.Clear();
    std::string body;
    bool ok = post(m_manager, m_path, query, m_request.ToString(), body) && m_reply.Parse(body);
    reply = m_reply.ToString();
    // A reply such as {"status":"500"} gives false, yet its text has already been handed over, so
    // the caller can still read the reason.
    return ok && status_is_200(m_reply);
}

bool location_lookup::lookup(const char* name, std::string& reply)
{
    set_cmd("lookup");
    build();
    add_given(*m_request.Root(), "name", name ? name : "");
    return send(query(), reply);
}

} // namespace location

namespace ulogin {

ulogin_command::ulogin_command(netkit::HttpRequestManager& manager)
    : location_command(manager, "/login/ulogin")
{
}

ulogin_command& ulogin_command::set_captcha(int32_t captcha) { m_captcha = captcha; return *this; }
ulogin_command& ulogin_command::set_captchas(int32_t captchas) { m_captchas = captchas; return *this; }

void ulogin_command::build()
{
    // The base must run first: it clears the document and creates the root that the captcha is
    // added to.
    location_command::build();
    m_request.Root()->AddInt("captcha", m_captcha);
}

query_params ulogin_command::query() const
{
    query_params query = location_command::query();
    // 0 counts as a set value and is sent; a negative one is left out. The body's "captcha"
    // differs, as it is written even when it is -1.
    if (m_captchas >= 0)
        query.add("captchas", std::to_string(m_captchas));
    return query;
}

bool ulogin_auth::auth(const char* name, const char* passwd, std::string& reply)
{
    set_cmd("auth");
    build();
    m_request.Root()->AddText("name", name ? name : "");
    m_request.Root()->AddText("passwd", passwd ? passwd : "");
    return send(query(), reply);
}

// Skips build(), so the common fields and "captcha" stay out of the body. The query is still the
// full login one, including "captchas" when set.
bool ulogin_auth::send_name(const char* name, std::string& reply)
{
    m_request.Clear();
    netkit::JsonNode* root = m_request.CreateObject();
    m_request.SetRoot(root);
    root->AddText("cmd", m_cmd);
    root->AddText("name", name ? name : "");
    return send(query(), reply);
}

} // namespace ulogin

namespace userdata {

userdata_command::userdata_command(netkit::HttpRequestManager& manager)
    : m_manager(manager)
{
}

userdata_command& userdata_command::set_sid(const char* sid) { set_text(m_sid, sid); return *this; }
userdata_command& userdata_command::set_cmd(const char* cmd) { set_text(m_cmd, cmd); return *this; }
userdata_command& userdata_command::set_obj(const char* obj) { set_text(m_obj, obj); return *this; }
userdata_command& userdata_command::set_updatetime(int64_t updatetime) { m_updatetime = updatetime; return *this; }

void userdata_command::build()
{
    m_request.Clear();
    netkit::JsonNode* root = m_request.CreateObject();
    m_request.SetRoot(root);
    root->AddText("tag", m_tag);
    root->AddText("sid", m_sid);
    root->AddInt("updatetime", m_updatetime);
    root->AddText("cmd", m_cmd);
    root->AddText("obj", m_obj);
    root->AddText("ver", m_ver);
    root->AddText("dev", m_dev);
    root->AddText("devt", m_devt);
    root->AddText("os", m_os);
    root->AddBool("cache", m_cache);
}

// The reply is received in m_reply and copied out only on success, which is what leaves the
// caller's text untouched on failure. No status is checked, so a true result may carry a refusal
// that the caller must look for.
bool userdata_command::send(std::string& reply)
{
    m_owner.Check();
    m_reply.clear();
    query_params query;
    query.add("cmd", m_cmd);
    query.add("obj", m_obj);
    if (!post(m_manager, "/resource/userdata", query, m_request.ToString(), m_reply))
        return false;
    reply = m_reply;
    return true;
}

bool userdata_update::update_orgcontacts(const char* cid, const char* version, int32_t offset, int32_t count,
    bool header, std::string& reply)
{
    set_cmd("update").set_obj("orgcontacts");
    build();
    netkit::JsonNode& root = *m_request.Root();
    root.AddText("cid", cid ? cid : "");
    // An empty version is sent here as "", unlike in download_orgcontacts(), which omits it.
    root.AddText("version", version ? version : "");
    root.AddInt("offset", offset);
    root.AddInt("count", count);
    root.AddBool("header", header);
    return send(reply);
}

bool userdata_download::download_orgcontacts(const char* cid, const char* version, int32_t rangefrom,
    int32_t rangeto, bool header, std::string& reply)
{
    set_cmd("download").set_obj("orgcontacts");
    build();
    netkit::JsonNode& root = *m_request.Root();
    root.AddText("cid", cid ? cid : "");
    if (version && *version)
        root.AddText("version", version);
    root.AddInt("rangefrom", rangefrom);
    root.AddInt("rangeto", rangeto);
    root.AddBool("header", header);
    return send(reply);
}

bool userdata_download::download_orgcontacts_all(const char* cid, bool header, std::string& reply)
{
    set_cmd("download").set_obj("orgcontacts");
    build();
    netkit::JsonNode& root = *m_request.Root();
    root.AddText("cid", cid ? cid : "");
    // Both ends are -1 in place of a chosen range, and no version is sent.
    root.AddInt("rangefrom", -1);
    root.AddInt("rangeto", -1);
    root.AddBool("header", header);
    return send(reply);
}

bool userdata_get::get_fixedgroups(const char* cid, const char* gid, std::string& reply)
{
    set_cmd("get").set_obj("fixedgroups");
    build();
    // An id given as "" is still sent, so pass null to leave it out.
    add_given(*m_request.Root(), "cid", cid);
    add_given(*m_request.Root(), "gid", gid);
    return send(reply);
}

bool userdata_get::get_fixedgroups_user(const char* cid, const char* gid, const char* uid, const char* ucid,
    std::string& reply)
{
    set_cmd("get").set_obj("fixedgroups_user");
    build();
    add_given(*m_request.Root(), "cid", cid);
    add_given(*m_request.Root(), "gid", gid);
    add_given(*m_request.Root(), "uid", uid);
    // uid and ucid describe the user, next to the group's cid and gid; all four are independent,
    // and any of them may be absent.
    add_given(*m_request.Root(), "ucid", ucid);
    return send(reply);
}

bool userdata_get::get_user(const char* cid, const char* uid, std::string& reply)
{
    set_cmd("get").set_obj("user");
    build();
    add_given(*m_request.Root(), "uid", uid);
    add_given(*m_request.Root(), "cid", cid);
    return send(reply);
}

bool userdata_get::get_user_fixedgroups(const char* cid, const char* uid, const char* gid, const char* gcid,
    std::string& reply)
{
    // The object name selects the query, since all get requests share one path and the command
    // "get".
    set_cmd("get").set_obj("user_fixedgroups");
    build();
    add_given(*m_request.Root(), "cid", cid);
    add_given(*m_request.Root(), "uid", uid);
    add_given(*m_request.Root(), "gid", gid);
    add_given(*m_request.Root(), "gcid", gcid);
    return send(reply);
}

} // namespace userdata

} // namespace kivo
