#pragma once

#include <string_view>

namespace lumen {

// The page the sign-in listener serves to the browser after the service's redirect: it tells the
// user that sign-in is complete and tries to close its own tab.
inline constexpr std::string_view SIGNED_IN_PAGE = R"page(<!doctype html>
<html lang="en">
<head>
  <meta charset="utf-8">
  <meta name="viewport" content="width=device-width,initial-scale=1">
  <title>Signed in — Lumenhold</title>
  <style>
    :root { color-scheme: light dark; }
    html, body {
      height: 100%;
      margin: 0;
    }
    body {
      min-height: 100vh;
      display: grid;
      place-items: center;
      font-family: system-ui, -apple-system, "Segoe UI", Roboto, Helvetica, Arial, sans-serif;
      background: #eef0f3;
      color: #1e2a38;
    }
    .card {
      max-width: 440px;
      margin: 24px;
      padding: 44px 32px;
      text-align: center;
    }
    .badge {
      width: 66px;
      height: 66px;
      border-radius: 50%;
      display: grid;
      place-items: center;
      margin: 0 auto 24px;
      background: rgba(63,122,85,.15);
      color: #3f7a55;
      box-shadow: 0 0 0 8px rgba(63,122,85,.06);
    }
    h1 {
      font-size: 23px;
      font-weight: 700;
      letter-spacing: -.015em;
      margin: 0 0 10px;
    }
    p {
      font-size: 15px;
      line-height: 1.6;
      opacity: .72;
      margin: 0;
    }
    .mark {
      font-size: 13px;
      font-weight: 650;
      margin-top: 30px;
      opacity: .65;
    }
    .mark b {
      color: #2f4159;
      font-weight: 650;
    }
    .mark span {
      color: #c4640a;
    }
    @media (prefers-color-scheme: dark) {
      body {
        background: #111a24;
        color: #e8edf3;
      }
      /* These come last, because these rules carry no more specificity than the light rules above. */
      .mark {
        opacity: .8;
      }
      .mark b {
        color: #9fb8d6;
      }
      .mark span {
        color: #e0913e;
      }
      .badge {
        background: rgba(107,168,130,.15);
        color: #6ba882;
        box-shadow: 0 0 0 8px rgba(107,168,130,.06);
      }
    }
  </style>
</head>
<body>
  <main class="card">
    <div class="badge">
      <svg width="34" height="34" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2.5"
           stroke-linecap="round" stroke-linejoin="round" aria-hidden="true"><path d="M20 6 9 17l-5-5"/></svg>
    </div>
    <h1>You're signed in</h1>
    <p id="msg">Authentication complete. This tab will close itself.</p>
    <div class="mark"><b>Lumen</b><span>hold</span></div>
  </main>
  <script>
    // This tab was opened by the system's link handler, not by a script of its own; a
    // browser may refuse to let a script close a tab that a script did not open. So the page
    // must read correctly whether or not it closes. Nothing waits on this tab: the app already
    // has the address by the time the page is painted: the script that the app inserts at the
    // top of the head sends it back before this one runs.
    setTimeout(function () {
      try { window.close(); } catch (e) { /* refused: the tab stays open; the text below covers it */ }
      setTimeout(function () {
        var msg = document.getElementById("msg");
        if (msg) {
          msg.textContent = "Authentication complete. You can close this tab and return to the app.";
        }
      }, 300);
    }, 2600);
  </script>
</body>
</html>
)page";

}  // namespace lumen
