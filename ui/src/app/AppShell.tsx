// The window's content. It holds the state through the hooks of each concern and wires them
// together; the effects are installed in the order the calls below make them.
import "../lib/ui/buttons.css";
import "../lib/ui/card_page.css";
import "./app.css";
import type { DragEvent } from "react";
import { BackupsPage } from "../features/backups/BackupsPage";
import { MemoriesPage } from "../features/photos/MemoriesPage";
import { PhotosPage } from "../features/photos/PhotosPage";
import { use_backup_events, use_backup_sources, use_backups } from "../features/backups/use_backups";
import {
  use_file_list,
  use_focus_reload,
  use_import_focus,
  use_list_timer,
} from "../features/files/use_file_list";
import { SignInDialog } from "../features/sign-in/SignInDialog";
import { use_session, use_session_start, use_token_refresh } from "../features/sign-in/use_session";
import { use_drive_figures, use_drive_state, use_free_letters, use_settings_start, use_start_remount } from "../features/sync/use_drive_state";
import { SyncPage } from "../features/sync/SyncPage";
import { pass_activity } from "../features/sync/sync_texts";
import { sync_page_props, use_sync } from "../features/sync/use_sync";
import { LiveTransfersCorner } from "../features/transfers/TransfersDock";
import { use_finished_rows, use_transfer_events, use_transfers, use_transfers_account } from "../features/transfers/use_transfers";
import { use_item_actions } from "../features/actions/use_item_actions";
import { use_file_view } from "../features/files/use_file_view";
import { use_item_keys } from "../features/files/use_item_keys";
import { UpdateBanner } from "../features/updates/UpdateBanner";
import { use_update_check } from "../features/updates/use_update_check";
import { use_update_install } from "../features/updates/use_update_install";
import { FileRail, FileTableBar, ItemDialogs, ListArea, type ListAreaProps } from "./ListArea";
import { Sidebar } from "./Sidebar";
import { TitleBar } from "./TitleBar";
import { Toolbar } from "./Toolbar";
import { use_interface_size } from "./use_interface_size";
import { use_navigation } from "./use_navigation";
import { use_slow_action_reload } from "./use_slow_action_reload";
import { use_toast, use_toast_timer } from "./use_toast";
import { useState } from "react";

export function AppShell() {
  const toast = use_toast();
  const session = use_session();
  const account = session.user?.email.toLowerCase() ?? null;
  const nav = use_navigation(account);
  const signedIn = session.user !== null;
  const list_inputs = { signedIn, account, route: nav.route, folderId: nav.folderId, query: nav.query, notice: toast.notice };
  const list = use_file_list(list_inputs);
  const transfers = use_transfers();
  const drive = use_drive_state();
  const backups = use_backups(account);
  const sync = use_sync(drive, toast.notice, { account, on_signed_out: () => sign_out() });
  const [memoriesSettingsOpen, setMemoriesSettingsOpen] = useState(false);
  const [signaturesKey, setSignaturesKey] = useState(0);
  const [refreshKey, setRefreshKey] = useState(0);
  const view = use_file_view({ route: nav.route, browse: list.browse, files: list.files, folders: list.folders }, nav);
  const reload = (): Promise<void> => list.load_list(false);
  const clear_selection = (): void => nav.set_selection(new Set());
  const actions = use_item_actions({
    route: nav.route,
    folderId: nav.folderId,
    notice: toast.notice,
    reload,
    selectedFiles: view.selectedFiles,
    selectedFolders: view.selectedFolders,
    clear_selection,
    pinnedIds: drive.pinnedIds,
    set_pinned_ids: drive.set.setPinnedIds,
    set_cache_size: drive.set.setCacheSize,
    driveAvailable: drive.driveAvailable,
    open_folder: nav.open_folder,
    set_import_pending: list.set_import_pending,
    hide_items: view.hide_items,
  });

  use_import_focus(list); // 1
  use_interface_size(); // 2
  use_session_start(session, toast.notice); // 3
  use_token_refresh(session); // 4
  use_list_timer(list, list_inputs, session.user); // 5
  use_focus_reload(list, session.user); // 6
  use_transfer_events(transfers, { folderId: nav.folderId, on_upload_done: () => void list.load_list(true) }); // 7
  use_finished_rows(transfers); // 8 and 9: the dock hides with the timed removal that empties it
  use_transfers_account(transfers, account);
  use_toast_timer(toast); // 10
  use_settings_start(drive); // 11
  use_free_letters(drive, nav.route); // 12
  use_drive_figures(drive, session.user, nav.route); // 13
  use_start_remount(drive, list.usage !== null, toast.notice); // 14
  use_backup_sources(backups, account); // 15
  use_backup_events(backups, account); // 16
  const updates = use_update_check(); // 17
  const update_install = use_update_install(updates.update);
  const refresh = (): void => {
    setRefreshKey((key) => key + 1);
    void reload();
  };
  use_slow_action_reload(refresh); // 18
  use_item_keys({
    route: nav.route,
    signedIn,
    busy: actions.progress !== null,
    select_every: view.select_every,
    remove: actions.bulk.delete,
    rename: actions.bulk.rename,
    open: actions.rail.open,
    clear: clear_selection,
  });

  const sign_out = (): void => {
    void session.sign_out(drive.await_sign_in).then(list.forget_signed_out);
  };

  const on_drag_over = (event: DragEvent<HTMLDivElement>): void => {
    event.preventDefault();
    if (nav.route === "files" && !transfers.dragOver) transfers.set_drag_over(true);
  };
  const hide_overlay = (): void => transfers.set_drag_over(false);
  const on_signature_sent = (): void => {
    actions.close("signature");
    nav.choose_route("signatures");
    setSignaturesKey((key) => key + 1);
  };
  const area: ListAreaProps = {
    route: nav.route,
    signedIn,
    spinner: list.spinner,
    listing: list.listing,
    searching: nav.route === "files" && nav.query.trim() !== "",
    sharedWithMe: list.sharedWithMe,
    view,
    actions,
    pinnedIds: drive.pinnedIds,
    syncedIds: sync.syncedIds,
    breadcrumb: nav.breadcrumb,
    knownFolders: list.knownFolders,
    onOpenFolder: nav.open_folder,
    onOpenShare: nav.open_share,
    onClearSelection: clear_selection,
    onRefresh: refresh,
    notice: toast.notice,
    signaturesKey,
    refreshKey,
  };
  return (
    <div className="app" onDragOver={on_drag_over} onDragLeave={hide_overlay} onDrop={hide_overlay}>
      <TitleBar />
      {updates.update && updates.visible && (
        <UpdateBanner
          version={updates.update.version}
          installing={update_install.installing}
          progress={update_install.progress}
          onUpdateNow={update_install.update_now}
          onLater={updates.snooze}
        />
      )}
      <div className="body">
        <Sidebar
          route={nav.route}
          user={session.user}
          usage={list.usage}
          breakdown={list.breakdown}
          onStorageChanged={() => void reload()}
          onRoute={nav.choose_route}
          canUpload={list.folderShown}
          onNew={() => transfers.upload_from_picker(nav.folderId)}
          onSignIn={session.open_sign_in}
          onSignOut={sign_out}
        />
        <div className="main">
          <Toolbar
            route={nav.route}
            signedIn={signedIn}
            query={nav.query}
            crumbNames={nav.breadcrumb.map((folder) => folder.name)}
            onCutBreadcrumb={nav.cut_breadcrumb}
            onQuery={nav.set_query}
            onMemoriesSettings={() => setMemoriesSettingsOpen(true)}
            canAdd={list.folderShown}
            onNewFolder={actions.toolbar.new_folder}
            onScan={() => transfers.upload_from_scanner(nav.folderId, toast.notice)}
            onImport={actions.toolbar.import}
          />
          <FileTableBar {...area} />
          <div className="main-area">
            {nav.route === "backups" ? (
              <div className="listwrap">
                <BackupsPage
                  signedIn={signedIn}
                  sources={backups.sources}
                  status={backups.status}
                  onAdd={() => void backups.add_folders(toast.notice)}
                  onBackUpNow={backups.back_up_now}
                  onRemove={backups.remove}
                  onTogglePause={backups.toggle_pause}
                />
              </div>
            ) : nav.route === "sync" ? (
              <div className="listwrap">
                <SyncPage {...sync_page_props(drive, sync, signedIn)} />
              </div>
            ) : nav.route === "photos" ? (
              <div className="listwrap">
                <PhotosPage signedIn={signedIn} onDownload={actions.download_preview} />
              </div>
            ) : nav.route === "memories" ? (
              <div className="listwrap">
                <MemoriesPage
                  signedIn={signedIn}
                  settingsOpen={memoriesSettingsOpen}
                  onSettingsClose={() => setMemoriesSettingsOpen(false)}
                  onDownload={actions.download_preview}
                />
              </div>
            ) : (
              <ListArea {...area} />
            )}
            <FileRail {...area} />
          </div>
        </div>
      </div>
      {transfers.dragOver && nav.route === "files" && (
        <div className="dropzone" onDrop={hide_overlay}>
          <div className="dropzone-card">Drop to upload to this folder</div>
        </div>
      )}
      <LiveTransfersCorner transfers={transfers} activity={pass_activity(sync.progress)} />
      {session.signInOpen && <SignInDialog onClose={session.close_sign_in} onSignedIn={session.on_signed_in} />}
      <ItemDialogs actions={actions} previewFiles={view.shown.files} onReload={() => void reload()} onNotice={toast.notice} user={session.user} onSignatureSent={on_signature_sent} />
      <div className="toast-live" role="status" aria-live="polite" aria-atomic="true">
        {toast.text !== null && <div className="toast">{toast.text}</div>}
      </div>
    </div>
  );
}
