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

/* Display texts of the actions, in code order (5000 + code). */
#define IDS_ACT_LOAD_EFFECT_POOL 5000
#define IDS_ACT_PLAY_EFFECT 5001
#define IDS_ACT_SET_LOCATION 5002
#define IDS_ACT_SET_ROTATION 5003
#define IDS_ACT_SET_SCALE 5004
#define IDS_ACT_SET_SPEED 5005
#define IDS_ACT_SET_PAUSED 5006
#define IDS_ACT_SET_SHOWN 5007
#define IDS_ACT_SET_ALL_COLOR 5008
#define IDS_ACT_STOP_EFFECT 5009

/* Parameter titles of the actions, in table order. */
#define IDS_P_LOAD_POOL_ID 5501
#define IDS_P_LOAD_FILENAME 5502
#define IDS_P_PLAY_POOL_ID 5503
#define IDS_P_PLAY_X 5504
#define IDS_P_PLAY_Y 5505
#define IDS_P_LOCATION_HANDLE 5506
#define IDS_P_LOCATION_X 5507
#define IDS_P_LOCATION_Y 5508
#define IDS_P_ROTATION_HANDLE 5509
#define IDS_P_ROTATION_X 5510
#define IDS_P_ROTATION_Y 5511
#define IDS_P_ROTATION_Z 5512
#define IDS_P_SCALE_HANDLE 5513
#define IDS_P_SCALE_X 5514
#define IDS_P_SCALE_Y 5515
#define IDS_P_SCALE_Z 5516
#define IDS_P_SPEED_HANDLE 5517
#define IDS_P_SPEED 5518
#define IDS_P_PAUSED_HANDLE 5519
#define IDS_P_PAUSED 5520
#define IDS_P_SHOWN_HANDLE 5521
#define IDS_P_SHOWN 5522
#define IDS_P_COLOR_HANDLE 5523
#define IDS_P_COLOR 5524
#define IDS_P_STOP_HANDLE 5525

/* Texts of the expressions. */
#define IDS_EXP_LAST_PLAY_HANDLE 7000
#define IDS_EXP_REST_INSTANCES_COUNT 7001

/* Menus: actions and expressions; conditions have no menu. */
#define IDR_ACTION_MENU 20000
#define IDR_CONDITION_MENU 20001
#define IDR_EXPRESSION_MENU 20002

/* Menu command ids (25008 and 27001 are in no menu). */
#define IDM_LOAD_EFFECT_POOL 25000
#define IDM_PLAY_EFFECT 25001
#define IDM_SET_LOCATION 25002
#define IDM_SET_ROTATION 25003
#define IDM_SET_SCALE 25004
#define IDM_SET_SPEED 25005
#define IDM_SET_PAUSED 25006
#define IDM_SET_SHOWN 25007
#define IDM_SET_ALL_COLOR 25008
#define IDM_STOP_EFFECT 25009
#define IDM_LAST_PLAY_HANDLE 27000
#define IDM_REST_INSTANCES_COUNT 27001

/* Pictures and data for the host. */
#define IDB_OBJECT_BITMAP 400
#define IDB_OBJECT_BITMAP_2 401
#define IDR_HOST_DATA 200

#endif
