/* The actions and expressions of Lumenfall.mfx: one row each, in code order, and
   one row per parameter after its entry, in fetch order. Everything else follows
   from these rows: the info tables and the routine tables (host/info_tables.cpp),
   the routines' declarations (actions/routines.h), the display texts, parameter
   titles and menu items of res/Lumenfall.rc, and what the tools and the test hosts
   know of each action (actions/ace_catalog.h). Plain preprocessor rows, so that
   windres reads this file too.

   ENTRY(code, routine, menu id, text id, menu place, effect, "menu text", "display text")
     menu place: TOP (the menu itself), MANAGE (its "Manage Effect" submenu) or NONE
     (no menu offers it; its menu text is not used).
     effect: ACTS, or INERT for one that takes its parameters and changes nothing.
   PARAM(code, kind, title id, "title")
     kind: INTEGER, FLOAT_WORD (the word taken bit for bit as a float), TEXT,
     EFFECT_HANDLE, POOL_SLOT or FLAG (zero or not).

   Adding an action: one ENTRY row and its PARAM rows here, and its routine, which
   takes its parameters with ActionParameters (actions/parameter_fetch.h): the
   request word of each follows from its kind here. */
#ifndef LUMENFALL_ACE_TABLE_H
#define LUMENFALL_ACE_TABLE_H

/* clang-format off */
#define LUMENFALL_ACTIONS(ENTRY, PARAM) \
  ENTRY(0, LoadEffectPool, 25000, 5000, TOP, ACTS, "LoadEffectPool (global)", "LoadEffectPool[%0] %1") \
    PARAM(0, POOL_SLOT, 5501, "effect pool id") \
    PARAM(0, TEXT, 5502, "filename") \
  ENTRY(1, PlayEffect, 25001, 5001, TOP, ACTS, "PlayEffect", "PlayEffect[%0] ( %1 , %2 )") \
    PARAM(1, POOL_SLOT, 5503, "effect pool id") \
    PARAM(1, INTEGER, 5504, "x") \
    PARAM(1, INTEGER, 5505, "y") \
  ENTRY(2, SetLocation, 25002, 5002, MANAGE, ACTS, "SetLocation", "SetLocation{%0}( %1 , %2 )") \
    PARAM(2, EFFECT_HANDLE, 5506, "effect handle") \
    PARAM(2, INTEGER, 5507, "x") \
    PARAM(2, INTEGER, 5508, "y") \
  ENTRY(3, SetRotation, 25003, 5003, MANAGE, ACTS, "SetRotation", "SetRotation{%0}( %1 , %2 , %3 )") \
    PARAM(3, EFFECT_HANDLE, 5509, "effect handle") \
    PARAM(3, INTEGER, 5510, "x 0~360") \
    PARAM(3, INTEGER, 5511, "y 0~360") \
    PARAM(3, INTEGER, 5512, "z 0~360") \
  ENTRY(4, SetScale, 25004, 5004, MANAGE, ACTS, "SetScale", "SetScale{%0}( %1 , %2 , %3 )") \
    PARAM(4, EFFECT_HANDLE, 5513, "effect handle") \
    PARAM(4, FLOAT_WORD, 5514, "x") \
    PARAM(4, FLOAT_WORD, 5515, "y") \
    PARAM(4, FLOAT_WORD, 5516, "z") \
  ENTRY(5, SetSpeed, 25005, 5005, MANAGE, ACTS, "SetSpeed", "SetSpeed{%0}( %1 )") \
    PARAM(5, EFFECT_HANDLE, 5517, "effect handle") \
    PARAM(5, FLOAT_WORD, 5518, "speed") \
  ENTRY(6, SetPaused, 25006, 5006, MANAGE, ACTS, "SetPaused", "SetPaused{%0}( %1 )") \
    PARAM(6, EFFECT_HANDLE, 5519, "effect handle") \
    PARAM(6, FLAG, 5520, "bool") \
  ENTRY(7, SetShown, 25007, 5007, MANAGE, ACTS, "SetShown", "SetShown{%0}( %1 )") \
    PARAM(7, EFFECT_HANDLE, 5521, "effect handle") \
    PARAM(7, FLAG, 5522, "bool") \
  ENTRY(8, SetAllColor, 25008, 5008, NONE, INERT, "SetAllColor", "SetAllColor{%0}( %1 )") \
    PARAM(8, EFFECT_HANDLE, 5523, "effect handle") \
    PARAM(8, INTEGER, 5524, "color") \
  ENTRY(9, StopEffect, 25009, 5009, MANAGE, ACTS, "StopEffect", "StopEffect{%0}( %1 )") \
    PARAM(9, EFFECT_HANDLE, 5525, "effect handle")

#define LUMENFALL_EXPRESSIONS(ENTRY, PARAM) \
  ENTRY(0, getLastPlayHandle, 27000, 7000, TOP, ACTS, "getLastPlayHandle", "getLastPlayHandle(") \
  ENTRY(1, getRestInstancesCount, 27001, 7001, NONE, ACTS, "getRestInstancesCount", "getRestInstancesCount(")
/* clang-format on */

#endif
