#include "desktop/stopped_view_texts.h"

#include <cstdlib>

namespace pellorin::desktop {

StoppedViewTexts stopped_view_texts(std::string_view locale) {
  auto has = [&](std::string_view part) { return locale.find(part) != std::string_view::npos; };
  if (locale.starts_with("zh")) {
    if (has("TW") || has("HK") || has("MO") || has("Hant"))
      return {"Pellorin 的視窗已停止運作",
              "視窗的頁面在一分鐘內意外結束了 6 次，已不再重新載入。重新啟動 Pellorin 即可恢復；您的短語不受影響。",
              "重新啟動 Pellorin", "結束"};
    return {"Pellorin 的窗口已停止工作",
            "窗口的页面在一分钟内意外结束了 6 次，已不再重新加载。重新启动 Pellorin 即可恢复；您的短语不受影响。",
            "重新启动 Pellorin", "退出"};
  }
  if (locale.starts_with("ja"))
    return {"Pellorin のウィンドウが停止しました",
            "ウィンドウのページが 1 分間に 6 回終了したため、再読み込みを停止しました。Pellorin を再起動すると元に戻ります。定型文はそのまま残っています。",
            "Pellorin を再起動", "終了"};
  if (locale.starts_with("ko"))
    return {"Pellorin 창이 작동을 멈췄습니다",
            "창의 페이지가 1분 안에 6번 종료되어 더 이상 다시 불러오지 않습니다. Pellorin을 다시 시작하면 복구됩니다. 상용구는 그대로 남아 있습니다.",
            "Pellorin 다시 시작", "종료"};
  return {"Pellorin's window stopped working",
          "Its page ended 6 times within a minute and is no longer loaded again. Restart Pellorin to bring it "
          "back; your phrases are kept.",
          "Restart Pellorin", "Quit"};
}

std::string messages_locale() {
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    std::string_view v(value);
    return std::string(v.substr(0, v.find(':')));
  }
  return "C";
}

}  // namespace pellorin::desktop
