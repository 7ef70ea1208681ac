// The host's panel service ("LWPanelServices") as the options panel uses it: the service table,
// the control table, the value record and the control descriptor. Same width rules as the other
// host records: texts, functions, addresses and handles are pointer-sized words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "host/host_api.h"

extern "C" {

typedef struct PanelTag* PanelHandle;
struct PanelControl;
struct PanelService;
struct ControlValue;
struct ControlDescriptor;

// Called by the host when the user changes a control; both arguments are the host's.
typedef void (*ControlHandler)(PanelControl* control, void* userData);

struct PanelControl {
  void (*draw)(PanelControl* control, int32_t drawMode);
  void (*get)(PanelControl* control, int32_t tag, ControlValue* value);
  void (*set)(PanelControl* control, int32_t tag, ControlValue* value);
};

struct PanelService {
  PanelHandle (*create)(const char* title, PanelService* service);  // slot 0
  void (*destroy)(PanelHandle panel);                               // slot 1
  int32_t (*open)(PanelHandle panel, int32_t flags);                // slot 2
  void* reserved3[5];                                               // slots 3-7
  PanelControl* (*addControl)(PanelHandle panel,
                              const char* typeName,
                              ControlDescriptor* descriptor,
                              const char* label);  // slot 8
};

// 40 bytes. The integer kind carries its value at byte 4; the floating kind at byte 8. A tag-14
// handler does not fit the 32-bit integer on a 64-bit host, so it travels in the pointer-sized
// field at byte 8, overlaying the double, with the type code still 2.
struct ControlValue {
  int32_t type;
  int32_t intValue;
  union {
    double floatValue;
    ControlHandler handler;
  };
  int32_t reserved[6];
};

struct ControlDescriptor {
  int32_t type;
  const char* const* items;
  int32_t third;
};

}  // extern "C"

namespace veskel::panel {

VSK_STANDARD_RECORD(PanelControl);
VSK_STANDARD_RECORD(PanelService);
VSK_STANDARD_RECORD(ControlValue);
VSK_STANDARD_RECORD(ControlDescriptor);

using host::kWide;
static_assert(offsetof(PanelService, create) == 0);
static_assert(offsetof(PanelService, destroy) == (kWide ? 8 : 4));
static_assert(offsetof(PanelService, open) == (kWide ? 16 : 8));
static_assert(offsetof(PanelService, addControl) == (kWide ? 64 : 32));
static_assert(offsetof(PanelControl, draw) == 0);
static_assert(offsetof(PanelControl, get) == (kWide ? 8 : 4));
static_assert(offsetof(PanelControl, set) == (kWide ? 16 : 8));
static_assert(sizeof(ControlValue) == 40);
static_assert(offsetof(ControlValue, type) == 0);
static_assert(offsetof(ControlValue, intValue) == 4);
static_assert(offsetof(ControlValue, floatValue) == 8);
static_assert(offsetof(ControlValue, handler) == 8);
static_assert(offsetof(ControlDescriptor, type) == 0);
static_assert(offsetof(ControlDescriptor, items) == (kWide ? 8 : 4));
static_assert(offsetof(ControlDescriptor, third) == (kWide ? 16 : 8));

// Value kinds of a ControlValue.
constexpr int32_t kIntegerKind = 2;
constexpr int32_t kFloatingKind = 3;

// Descriptor type codes.
constexpr int32_t kChoiceCode = 9;
constexpr int32_t kBoolCode = 8;
constexpr int32_t kFactorCode = 3;
constexpr int32_t kLengthCode = 4;

// Property tags.
constexpr int32_t kTagX = 0;
constexpr int32_t kTagY = 1;
constexpr int32_t kTagWidth = 2;
constexpr int32_t kTagValue = 4;
constexpr int32_t kTagHandler = 14;

// Draw modes.
constexpr int32_t kDrawNormal = 1;
constexpr int32_t kDrawGhosted = 2;

constexpr int32_t kOpenFlags = 7;

constexpr const char kChoiceControl[] = "ChoiceControl";
constexpr const char kFloatControl[] = "FloatControl";
constexpr const char kBoolControl[] = "BoolControl";

}  // namespace veskel::panel
