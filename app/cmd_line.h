#pragma once
// The command-line record: what a start asks of the program (a meeting to
// join, an account or a session to sign in with, the restart mark). One
// record per process; start-up fills it on the main thread before any other
// thread runs, and afterwards only "UiThread" parses into it and reads it
// (texts from the instance pipes arrive there). Values may hold a password
// or a session id: they are never logged; log KeysSetIn at most.

#include <string>
#include <vector>

struct StCmdLine {
    std::wstring RUN;
    std::wstring roomid;
    std::wstring name;
    std::wstring code;
    std::wstring user;
    std::wstring passcode;
    std::wstring sid;
    std::wstring uid;
    std::wstring cid;
};

StCmdLine& GetCmdLine();
// RUN is exactly "RESTART".
bool IsRestartRun();

// Fills the record from a command line or a link: percent-decoded; the
// key=value pairs joined by "&" come from between the first and the last "/"
// of the last of two or more words, or else from the first word. A key that
// the text does not carry keeps its value.
void ParseCommandLine(const std::wstring& text);
void ParseCommandLine(const std::wstring& text, StCmdLine& record);

// The keys whose values are set, in the record's order (for logs: no values).
std::vector<std::string> KeysSetIn(const StCmdLine& record);
// Empties every field but RUN, as the login window does once it has acted.
void ClearAllButRun(StCmdLine& record);
