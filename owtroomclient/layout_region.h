#pragma once
// One region of a meeting layout, shared by the renderers, the video views and
// the meeting model. The geometry travels as fraction texts ("numerator/
// denominator", relative to the whole picture) so nothing is rounded on the way.

#include <string>

// The user part of a ptid-map entry.
struct StPtidUser {
    std::string name; // display name, UTF-8
    std::string userId;
    std::string cid;
};

struct LayoutRegion {
    std::string left;
    std::string top;
    std::string width;
    std::string height;
    std::string regionNumber; // place in its layout, decimal from 1
    std::string shape;        // "rectangle" for every region the model builds
    std::string streamId;
    bool flag { false }; // bit 10 of the region's layout entry
    StPtidUser user;
    std::string ptid;
    bool portrait { false }; // bit 11: a portrait is composed into this region
};
