/* Resource ids of Lumenfall.mfx, shared by res/Lumenfall.rc and the code that loads
   them or hands them to the host. Preprocessor definitions only: windres reads this. */
#ifndef LUMENFALL_RESOURCE_IDS_H
#define LUMENFALL_RESOURCE_IDS_H

/* Texts of the descriptor. */
#define IDS_MARKER 1
#define IDS_EXTENSION_NAME 2
#define IDS_OBJECT_NAME 128
#define IDS_AUTHOR 129
#define IDS_COPYRIGHT 130
#define IDS_COMMENT 131
#define IDS_WEB_ADDRESS 132

/* Property texts; the property table names 401 as its info text, which has no text. */
#define IDS_MAX_SPRITES_NAME 400
#define IDS_MAX_SPRITES_INFO 401
#define IDS_BACKDROP 402
#define IDS_TARGET_TO_SLEEP 403

/* The actions' and expressions' display texts, parameter titles and menu command
   ids are in their rows: actions/ace_table.h. */

/* Menus: actions and expressions; conditions have no menu. */
#define IDR_ACTION_MENU 20000
#define IDR_CONDITION_MENU 20001
#define IDR_EXPRESSION_MENU 20002

/* Pictures and data for the host. */
#define IDB_OBJECT_BITMAP 400
#define IDB_OBJECT_BITMAP_2 401
#define IDR_HOST_DATA 200

#endif
