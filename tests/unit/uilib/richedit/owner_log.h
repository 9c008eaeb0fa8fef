#pragma once
// What a rich edit told its owner, in order, for the rich edit tests. An
// answer may be set per code (the owner decides, for example, whether Enter
// reaches the text).

#include "uilib/paint/ancestor.h"

#include <map>
#include <vector>

namespace richedittest {

class OwnerLog final : public CxUiMsgFilter {
public:
    struct Note {
        int code;
        void* data;
        int value;
    };
    std::vector<Note> notes;
    std::map<int, int> answers;
    int OnCtrlNotify(CxAncestor*, StCtrlNotifyInfo& info) override
    {
        notes.push_back(Note { info.code, info.data, info.value });
        auto it = answers.find(info.code);
        return it == answers.end() ? 0 : it->second;
    }
    std::vector<intptr_t> DataOf(int code) const
    {
        std::vector<intptr_t> out;
        for (const Note& n : notes)
            if (n.code == code)
                out.push_back(reinterpret_cast<intptr_t>(n.data));
        return out;
    }
    bool Saw(int code) const
    {
        for (const Note& n : notes)
            if (n.code == code)
                return true;
        return false;
    }
};

} // namespace richedittest
