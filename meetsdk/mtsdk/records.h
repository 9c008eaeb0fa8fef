#pragma once
// The meeting service records and their JSON codec, all in one include.

#include "meetsdk/mtsdk/records/codec.h"
#include "meetsdk/mtsdk/records/gateway.h"
#include "meetsdk/mtsdk/records/geometry.h"
#include "meetsdk/mtsdk/records/intercut.h"
#include "meetsdk/mtsdk/records/live_layout.h"
#include "meetsdk/mtsdk/records/participant.h"
#include "meetsdk/mtsdk/records/recording.h"
#include "meetsdk/mtsdk/records/room.h"
#include "meetsdk/mtsdk/records/room_config.h"
#include "meetsdk/mtsdk/records/sid_login.h"
#include "meetsdk/mtsdk/records/stream.h"
#include "meetsdk/mtsdk/records/stream_layout.h"
#include "meetsdk/mtsdk/records/stream_volume.h"
#include "meetsdk/mtsdk/records/token.h"
#include "meetsdk/mtsdk/records/voice.h"
