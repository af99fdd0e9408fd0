// What the settings keep while the window's interface lives: which dialogs are open, the build
// text and the start-at-login answer (both asked once), the appearance and the update control.
import { useEffect, useState } from "react";
import { app_build, autostart_disable, autostart_enable, autostart_is_enabled } from "../../lib/host/bridge";
import { read_theme, set_theme, type Theme } from "../../lib/settings/theme";
import { apply_ui_scale, read_ui_scale } from "../../lib/settings/ui_scale";
import { set_usage_sharing, usage_sharing_enabled } from "../../lib/settings/usage_ping";
import { use_update_control, type UpdateControl, type Updater } from "./use_update_control";

export interface SettingsState {
  open: boolean;
  feedbackOpen: boolean;
  deleteOpen: boolean;
  freeUpSpaceOpen: boolean;
  build: string;
  startAtLogin: boolean;
  usageSharing: boolean;
  theme: Theme;
  uiScale: number;
  update: UpdateControl;
  set_open: (open: boolean) => void;
  set_feedback_open: (open: boolean) => void;
  set_delete_open: (open: boolean) => void;
  set_free_up_space_open: (open: boolean) => void;
  toggle_start_at_login: () => void;
  toggle_usage_sharing: () => void;
  choose_theme: (theme: Theme) => void;
  choose_ui_scale: (value: number) => void;
}

function use_first_render_answers(): { build: string; startAtLogin: boolean; setStartAtLogin: (on: boolean) => void } {
  const [build, setBuild] = useState("");
  const [startAtLogin, setStartAtLogin] = useState(false);
  useEffect(() => {
    let live = true;
    app_build().then((text) => live && setBuild(text ?? ""), () => undefined);
    autostart_is_enabled().then((on) => live && setStartAtLogin(on === true), () => undefined);
    return () => {
      live = false;
    };
  }, []);
  return { build, startAtLogin, setStartAtLogin };
}

export function use_settings_state(updater?: Updater): SettingsState {
  const [open, set_open] = useState(false);
  const [feedbackOpen, set_feedback_open] = useState(false);
  const [deleteOpen, set_delete_open] = useState(false);
  const [freeUpSpaceOpen, set_free_up_space_open] = useState(false);
  const [usageSharing, setUsageSharing] = useState(usage_sharing_enabled);
  const [theme, setTheme] = useState(read_theme);
  const [uiScale, setUiScale] = useState(read_ui_scale);
  const { build, startAtLogin, setStartAtLogin } = use_first_render_answers();
  const update = use_update_control(updater);

  // The toggle moves only once the plugin has done it; a refusal leaves it and says nothing.
  const toggle_start_at_login = (): void => {
    const change = startAtLogin ? autostart_disable : autostart_enable;
    change().then(() => setStartAtLogin(!startAtLogin), () => undefined);
  };
  const toggle_usage_sharing = (): void => {
    set_usage_sharing(!usageSharing);
    setUsageSharing(!usageSharing);
  };
  const choose_theme = (chosen: Theme): void => {
    set_theme(chosen);
    setTheme(chosen);
  };
  const choose_ui_scale = (value: number): void => {
    void apply_ui_scale(value);
    setUiScale(value);
  };

  return {
    open,
    feedbackOpen,
    deleteOpen,
    freeUpSpaceOpen,
    build,
    startAtLogin,
    usageSharing,
    theme,
    uiScale,
    update,
    set_open,
    set_feedback_open,
    set_delete_open,
    set_free_up_space_open,
    toggle_start_at_login,
    toggle_usage_sharing,
    choose_theme,
    choose_ui_scale,
  };
}
