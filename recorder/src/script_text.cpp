#include "script_text.h"

namespace znt::recorder {

std::string scriptHead(ScriptFormat format) {
  std::string head =
      ";(function(old_init_orien)  -- record begin\n\n"
      "local play_speed = 1.0  -- Speed\n"
      "local play_times = 1    -- Repeat Times\n\n";
  if (format == ScriptFormat::Normal) {
    head +=
        "local actions = {}\n"
        "local function RA(ms, action, ...)\n"
        "actions[#actions + 1] = {ms, action, ...}\n"
        "end\n\n";
  } else {
    head +=
        "local sys_ = {}\n"
        "for k, v in pairs(sys) do\n"
        "\tif k == 'msleep' or k == 'sleep' then\n"
        "\t\tsys_[k] = function(s) v(s / play_speed) end\n"
        "\telse\n"
        "\t\tsys_[k] = v\n"
        "\tend\n"
        "end\n\n"
        "local sys = sys_\n"
        "local mSleep = sys.msleep\n"
        "local function actions()\n\n\n";
  }
  return head;
}

std::string scriptTail(ScriptFormat format) {
  std::string tail = "\n\n";
  if (format == ScriptFormat::Legacy) {
    tail +=
        "end\n\n"
        "for l____________i = 1, play_times do\n"
        "actions()\n";
  } else {
    tail +=
        "local function play_recorded_actions(cutoff_ms, user_recorded_actions)\n"
        "    local clock_ms = get_elapsed_ms or sys.mtime\n"
        "    local start_time_ms = clock_ms()\n"
        "    local function wait(target)\n"
        "        target = math.floor(target/play_speed)\n"
        "        while 1 do\n"
        "            local distance = target - (clock_ms() - start_time_ms)\n"
        "            distance = distance - cutoff_ms\n"
        "            if distance <= 0 then\n"
        "                break\n"
        "            end\n"
        "            if distance > 1100 then\n"
        "                sys.msleep(1000)\n"
        "            elseif distance > 100 then\n"
        "                sys.msleep(distance - 10)\n"
        "            else\n"
        "                sys.msleep(1)\n"
        "            end\n"
        "        end\n"
        "    end\n"
        "    for _, l in ipairs(user_recorded_actions) do\n"
        "        wait(l[1])\n"
        "        local op = l[2]\n"
        "        if type(op) == 'function' then\n"
        "            op(table.unpack(l, 3))\n"
        "        end\n"
        "    end\n"
        "end\n\n"
        "for l____________i = 1, play_times do\n"
        "play_recorded_actions(0, actions)\n";
  }
  tail +=
      "end\n\n"
      "touch.init(old_init_orien)\n"
      "end)(touch.init(0));  -- record end\n";
  return tail;
}

}  // namespace znt::recorder
