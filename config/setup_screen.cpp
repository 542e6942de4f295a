/*
 * Edits the global `config` in a loop: load it, draw the whole menu, read one key, act on it, draw
 * again. Changes stay in memory until S saves them. Leaving is done by throwing CallEnded, which
 * run_setup turns into the exit code. Labels are printed in sequence while values are placed at
 * fixed rows, so the two tables and the heading must keep agreeing on the layout.
 */
#include "config/setup_screen.h"

#include <cstdint>
#include <cstring>

#include "config/config_file.h"
#include "config/config_record.h"
#include "config/modem_presets.h"
#include "platform/platform.h"
#include "run/call_end.h"
#include "run/exit_codes.h"
#include "run/run_state.h"
#include "term/field_editor.h"
#include "term/output.h"

namespace ringsec {
namespace {

constexpr std::uint8_t EXTENDED_KEY = 0x00;
constexpr std::uint8_t ESC = 0x1B;
// Columns count from 1, so this is the one right after a label of 38 characters.
constexpr int VALUE_COLUMN = 39;
constexpr std::uint8_t AREA_CODE_LENGTH = 3;
constexpr std::uint8_t FIELD_MAXIMUM = 40;

struct MenuLine {
  const char* label;  // 38 characters
  int shade_run;      // room of the value; 0 for a line without one
};

// Rows 5 to 17.
constexpr MenuLine MENU_LINES[] = {
    {"[A] BBS Program Type................: ", 40},
    {"[B] Modem (COM 1-4, LOCAL for Test).: ", 5},
    {"[C] Your Area Code..................: ", 3},
    {"[D] Path & Filename of BBS Log File.: ", 40},
    {"[E] Path & Filename of Phone# Log...: ", 40},
    {"[F] Path to Text Files..............: ", 40},
    {"[G] Path to User Files..............: ", 40},
    {"--- Press [L] to automatically load SEARCH STRINGS for your specific modem", 0},
    {"[1] Search String - TIME............: ", 40},
    {"[2] Search String - CID NAME........: ", 40},
    {"[3] Search String - LONG DISTANCE...: ", 40},
    {"[4] Search String - OUT-OF-AREA.....: ", 40},
    {"[5] Search String - CALL BLOCK......: ", 40},
};

// A text field of the menu: its key, the row of its value, its text.
struct MenuField {
  // Compared after to_capital, so a letter here must be a capital to be found.
  std::uint8_t key;
  // Must be 5 plus the index of the label in MENU_LINES: the TIME label has index 8, hence row 13.
  int row;
  // Points into the global `config`, so edits land there directly; assigning a new record to
  // `config` keeps the pointer valid.
  char* text;
};

// The fields edited with the maximum of 40. The long-distance string is
// listed third, before the out-of-area string, unlike the record's order.
const MenuField TEXT_FIELDS[] = {
    {'D', 8, config.bbs_log_path},
    {'E', 9, config.phone_log_path},
    {'F', 10, config.text_dir},
    {'G', 11, config.user_dir},
    {'1', 13, config.time_template},
    {'2', 14, config.name_string},
    {'3', 15, config.long_distance_string},
    {'4', 16, config.out_of_area_string},
    {'5', 17, config.call_block_string},
};

// A key of the PC keyboard; an extended key (0 and its scan code) comes
// back as 0, so a scan code never passes for a menu letter.
std::uint8_t read_key() {
  platform::Platform& p = platform::current();
  std::uint8_t key = p.console_read_key();
  // F10, for example, arrives as 0 and then 44h, which is also 'D'. Left unread, the 44h would
  // open the BBS log field on the next call.
  if (key == EXTENDED_KEY) p.console_read_key();
  return key;
}

std::uint8_t to_capital(std::uint8_t key) {
  return key >= 'a' && key <= 'z' ? static_cast<std::uint8_t>(key - 'a' + 'A') : key;
}

void draw_value(int row, const char* text) {
  platform::current().console_goto(VALUE_COLUMN, row);
  // The text goes through "%s" so that a percent sign in a configured string is printed, not taken
  // as a format.
  local_printf("%s", text);
}

void draw_menu_values() {
  // A loaded file may hold a type without a name; the row then shows just its shading.
  if (const char* name = bbs_type_name(config.bbs_type)) draw_value(5, name);
  if (config.modem_port == 0) {
    draw_value(6, "LOCAL");
  } else {
    platform::current().console_goto(VALUE_COLUMN, 6);
    local_printf("%u", config.modem_port);
  }
  draw_value(7, config.area_code);
  for (const MenuField& field : TEXT_FIELDS) draw_value(field.row, field.text);
}

void clear_rows(int count) {
  platform::Platform& p = platform::current();
  p.console_goto(1, 5);
  for (int i = 0; i < count; ++i) {
    p.console_clear_to_end_of_row();
    local_printf("\n");
  }
}

void edit_area_code() {
  platform::current().console_goto(VALUE_COLUMN, 7);
  edit_field(config.area_code, AREA_CODE_LENGTH);
  // An area code is kept whole or not at all: "41" becomes empty, "416" stays. Only the length is
  // checked here.
  if (std::strlen(config.area_code) < AREA_CODE_LENGTH) config.area_code[0] = '\0';
}

// A key without an entry changes nothing and returns false; the main loop then simply redraws.
bool edit_text_field(std::uint8_t key) {
  for (const MenuField& field : TEXT_FIELDS) {
    if (field.key != key) continue;
    platform::current().console_goto(VALUE_COLUMN, field.row);
    edit_field(field.text, FIELD_MAXIMUM);
    return true;
  }
  return false;
}

void apply_modem_preset(const ModemPreset& preset) {
  // Only the texts are replaced; bytes after a terminator stay as they are.
  std::strcpy(config.time_template, preset.time_template);
  std::strcpy(config.name_string, preset.name_string);
  std::strcpy(config.long_distance_string, preset.long_distance_string);
  std::strcpy(config.out_of_area_string, preset.out_of_area_string);
  std::strcpy(config.call_block_string, preset.call_block_string);
}

CallEnded leave_without_saving() {
  platform::current().console_clear();
  local_printf("\n\xFE WARNING: RINGSEC Configuration NOT Saved!\n");
  return CallEnded::exit(EXIT_CALL_ENDED, "left without saving");
}

CallEnded save_and_leave() {
  local_printf("Saving Changes\n");
  // Comes before the screen is cleared, so that "Saved!" appears only after a successful write.
  save_config();  // ends the run with 3 when the file cannot be written
  platform::current().console_clear();
  local_printf("\n\xFE RINGSEC Configuration File Saved!\n");
  return CallEnded::exit(EXIT_CALL_ENDED, "saved");
}

void act_on_menu_key(std::uint8_t key) {
  switch (key) {
    case ESC:
      // Thrown, because a plain return would go back to the loop and draw the menu over the
      // message.
      throw leave_without_saving();
    case 'S':
      throw save_and_leave();
    case 'L':
      choose_modem_preset();
      return;
    case 'A':
      // Steps 0 to 4 and back to 0; a loaded value beyond the range also lands on 0.
      if (++config.bbs_type >= BBS_TYPE_COUNT) config.bbs_type = 0;
      return;
    case 'B':
      // Runs 1, 2, 3, 4, then 0, which is shown as LOCAL.
      if (++config.modem_port > 4) config.modem_port = 0;
      return;
    case 'C':
      edit_area_code();
      return;
    default:
      edit_text_field(key);
      return;
  }
}

}  // namespace

void draw_setup_menu() {
  platform::Platform& p = platform::current();
  // The heading takes rows 3 and 4, which puts the first label on row 5. Another heading line
  // would shift the labels away from their values.
  p.console_goto(1, 3);
  local_printf("CONFIGURATION SETUP:   \n~~~~~~~~~~~~~~~~~~~~\n");
  for (const MenuLine& line : MENU_LINES) {
    local_printf("%s", line.label);
    // The shading also wipes the old value on a redraw: without it, going from "LOCAL" to "1"
    // would leave "1OCAL".
    for (int i = 0; i < line.shade_run; ++i) local_putc(0xB0);
    local_printf("\n");
  }
  p.console_clear_to_end_of_row();
  local_printf("\n");
  p.console_clear_to_end_of_row();
  local_printf("[S] Save Configuration and Exit       [ESC] Exit Without Saving\n\n");
  p.console_clear_to_end_of_row();
  local_printf("SELECT OPTION:");
  // Must follow the labels, whose shading would cover the values. It moves the cursor, so the
  // prompt position is set again afterwards.
  draw_menu_values();
  p.console_goto(15, 21);
}

void choose_modem_preset() {
  platform::Platform& p = platform::current();
  clear_rows(18);
  p.console_goto(1, 5);
  local_printf("Please select your Ringsentinel Device:\n\n");
  local_printf(
      "[1] ZyXel  [2] Supra  [3] USRobotics  [4] CID Box\n\nSELECT OPTION or [ESC] when done:");
  p.console_goto(35, 9);
  for (;;) {
    std::uint8_t key = read_key();
    if (key == ESC) break;
    // The range check guards the table index: '1' to '4' give 0 to 3, and other keys are ignored
    // without a redraw.
    if (key >= '1' && key <= '0' + MODEM_PRESET_COUNT) {
      apply_modem_preset(MODEM_PRESETS[key - '1']);
      break;
    }
  }
  // The menu is drawn over what is there, so rows 5 to 9 must be emptied first. The device list is
  // 49 characters wide but the area code line only 41, and its tail would stay visible.
  clear_rows(5);
}

int run_setup() {
  try {
    // Inside the try, so that a CallEnded thrown while loading also becomes the return value.
    load_config_for_setup();
    for (;;) {
      draw_setup_menu();
      act_on_menu_key(to_capital(read_key()));
    }
  } catch (const CallEnded& end) {
    // No call is on: the end is its exit code alone.
    return end.exit_code();
  }
}

}  // namespace ringsec
