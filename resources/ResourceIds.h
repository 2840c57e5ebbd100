#pragma once
// Identifiers of the player's resources and of the settings dialog's controls, shared by
// player.rc and the code that loads them. Plain macros: the resource compiler reads this
// file too.

// Icons: the player's own, and the three pictures of the settings dialog.
#define IDI_PLAYER 100
#define IDI_PICTURE_FRAMES 102
#define IDI_LOUDSPEAKER 104
#define IDI_GLOBE 105

// The settings dialog and its controls.
#define IDD_CONFIGURE 2003
#define IDC_IMAGES_GROUP 101
#define IDC_ABOUT_LINE2 1003
#define IDC_ABOUT_LINE1 1004
#define IDC_RESIZE 1005
#define IDC_REDRAW_SPEED 1008
#define IDC_USE_EFFECTS 1009
#define IDC_README 1013
#define IDC_LINK 1014
#define IDC_TITLE 1015
#define IDC_SOUND_PAUSE 1016
#define IDC_SHUFFLE 1017
#define IDC_MUTE 1018
#define IDC_SOUND_SHUFFLE 1019
#define IDC_MUTE_MUSIC 1020
#define IDC_OK_BUTTON 2006
#define IDC_CANCEL_BUTTON 2007
