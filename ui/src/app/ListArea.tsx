// The list area and what sits around it on the file routes (table bar, DetailsRail, item dialogs
// and the context menu): the file views, the actions and the dialogs meet here.
import type { ItemActions } from "../features/actions/use_item_actions";
import { FilePreviewDialog } from "../features/dialogs/FilePreviewDialog";
import { MoveItemsDialog } from "../features/dialogs/MoveItemsDialog";
import { NamePromptDialog } from "../features/dialogs/NamePromptDialog";
import { VersionHistoryDialog } from "../features/dialogs/VersionHistoryDialog";
import { ContextMenu } from "../features/files/ContextMenu";
import { DetailsRail } from "../features/files/DetailsRail";
import { FILE_ROUTES, FileViews } from "../features/files/FileViews";
import type { Listing } from "../features/files/use_file_list";
import { TableBar, type TableBarProps } from "../features/files/TableBar";
import type { FileView } from "../features/files/use_file_view";
import { FileRequestsPage } from "../features/requests/FileRequestsPage";
import { RequestFilesDialog } from "../features/requests/RequestFilesDialog";
import { PeopleWithAccessDialog } from "../features/sharing/PeopleWithAccessDialog";
import { ShareLinkDialog } from "../features/sharing/ShareLinkDialog";
import { SendForSignatureDialog } from "../features/signatures/SendForSignatureDialog";
import { SignaturesPage } from "../features/signatures/SignaturesPage";
import { FILTER_ROUTES, rail_figures } from "../features/files/view_lists";
import type { DriveFile, DriveFolder, IncomingShare } from "../lib/api/records";
import type { OnNotice } from "../lib/ui/notice";
import type { RouteKey } from "./routes";

export interface ListAreaProps {
  route: RouteKey;
  signedIn: boolean;
  spinner: boolean;
  listing: Listing;
  searching: boolean;
  sharedWithMe: IncomingShare[];
  view: FileView;
  actions: ItemActions;
  pinnedIds: ReadonlySet<string>;
  syncedIds: ReadonlySet<string>;
  breadcrumb: DriveFolder[];
  knownFolders: ReadonlyMap<string, DriveFolder>;
  onOpenFolder: (folder: DriveFolder) => void;
  onOpenShare: (share: IncomingShare) => void;
  onClearSelection: () => void;
  onRefresh: () => void;
  notice: OnNotice;
  // Raised after each signature send, so the Signatures page loads again.
  signaturesKey: number;
  // Raised by each Refresh, for the pages that read their own lists.
  refreshKey: number;
}

// The selection's bar: on My files, while items are selected or a run over them goes on.
function bulk_bar({ route, view, actions, onClearSelection }: ListAreaProps): TableBarProps["bulk"] {
  const count = view.selectedFiles.length + view.selectedFolders.length;
  if (route !== "files" || (count === 0 && actions.progress === null)) return null;
  return {
    count,
    files: view.selectedFiles.length,
    onMove: actions.bulk.move,
    onDownload: actions.bulk.download,
    onCompress: actions.bulk.compress,
    onDelete: actions.bulk.delete,
    onClear: onClearSelection,
    progress: actions.progress,
  };
}

export function FileTableBar(props: ListAreaProps) {
  const { route, signedIn, spinner, view, onRefresh } = props;
  if (!signedIn) return null;
  return (
    <TableBar
      showFilters={FILTER_ROUTES.includes(route) && view.unfilteredFiles > 0}
      showTools={route !== "sync" && route !== "backups"}
      typeFilter={view.typeFilter}
      dateFilter={view.dateFilter}
      grid={view.grid}
      spinning={spinner}
      onTypeFilter={view.set_type_filter}
      onDateFilter={view.set_date_filter}
      onRefresh={onRefresh}
      onToggleGrid={view.toggle_grid}
      bulk={bulk_bar(props)}
    />
  );
}

export function ListArea(props: ListAreaProps) {
  const { route, view, actions } = props;
  const content = FILE_ROUTES.includes(route) ? (
    <FileViews
      route={route}
      signedIn={props.signedIn}
      spinner={props.spinner}
      listing={props.listing}
      searching={props.searching}
      onRetry={props.onRefresh}
      folders={view.shown.folders}
      files={view.shown.files}
      sharedWithMe={props.sharedWithMe}
      grid={view.grid}
      selection={view.selection}
      pinnedIds={props.pinnedIds}
      syncedIds={props.syncedIds}
      sortKey={view.sortKey}
      sortDir={view.sortDir}
      allSelected={view.allSelected}
      onSort={view.sort_by}
      onSelectAll={view.select_all}
      onOpenShare={props.onOpenShare}
      onEmptyTrash={actions.toolbar.empty_trash}
      onClickItem={view.click}
      onToggle={view.toggle}
      onOpenFolder={props.onOpenFolder}
      onPreview={actions.ops.preview}
      onMenu={actions.open_menu}
      rowButtons={actions.row_buttons}
    />
  ) : route === "file-requests" ? (
    <FileRequestsPage signedIn={props.signedIn} refreshKey={props.refreshKey} />
  ) : route === "signatures" ? (
    <SignaturesPage signedIn={props.signedIn} refreshKey={props.signaturesKey} onNotice={props.notice} />
  ) : null;
  return <div className="listwrap">{content}</div>;
}

export function FileRail({ route, searching, view, actions, pinnedIds, syncedIds, breadcrumb, knownFolders, onClearSelection }: ListAreaProps) {
  const count = view.selectedFiles.length + view.selectedFolders.length;
  if (count === 0) return null;
  const selected = { files: view.selectedFiles, folders: view.selectedFolders };
  const figures = rail_figures({ route, searching, ...selected, breadcrumb, knownFolders, pinnedIds, syncedIds });
  return (
    <DetailsRail
      {...figures}
      onOpen={actions.rail.open}
      onShare={actions.rail.share}
      onDownload={actions.rail.download}
      onTogglePin={actions.rail.toggle_pin}
      onRestore={actions.rail.restore}
      onDeleteForever={actions.rail.delete_forever}
      onClear={onClearSelection}
    />
  );
}

export interface ItemDialogsProps {
  actions: ItemActions;
  // The shown files, in order, which the preview steps through.
  previewFiles: readonly DriveFile[];
  onReload: () => void;
  onNotice: OnNotice;
  user: { name?: string; email: string } | null;
  onSignatureSent: () => void;
}

// The item dialogs in their slots, then the context menu.
export function ItemDialogs({ actions, previewFiles, onReload, onNotice, user, onSignatureSent }: ItemDialogsProps) {
  const { slots, close } = actions;
  return (
    <>
      {slots.versions && (
        <VersionHistoryDialog file={slots.versions} onClose={() => close("versions")} onChanged={onReload} onDownload={actions.download_version} />
      )}
      {slots.prompt && (
        <NamePromptDialog
          key={slots.prompt.title + slots.prompt.initial}
          title={slots.prompt.title}
          confirmLabel={slots.prompt.confirmLabel}
          initial={slots.prompt.initial}
          selectEnd={slots.prompt.selectEnd}
          onConfirm={actions.confirm_prompt}
          onClose={() => close("prompt")}
        />
      )}
      {slots.share && (
        <ShareLinkDialog key={slots.share.id} item={slots.share} onClose={() => close("share")} onChanged={onReload} onNotice={onNotice} />
      )}
      {slots.move && (
        <MoveItemsDialog
          count={slots.move.ids.length + slots.move.folderIds.length}
          excludeFolderIds={slots.move.folderIds}
          onClose={() => close("move")}
          onPick={actions.pick_move}
        />
      )}
      {slots.preview && (
        <FilePreviewDialog
          file={slots.preview}
          files={previewFiles}
          onShow={actions.ops.preview}
          onClose={() => close("preview")}
          onDownload={() => slots.preview && actions.download_preview(slots.preview)}
        />
      )}
      {slots.requestFiles && <RequestFilesDialog folder={slots.requestFiles} onClose={() => close("requestFiles")} onNotice={onNotice} />}
      {slots.signature && (
        <SendForSignatureDialog file={slots.signature} onClose={() => close("signature")} onNotice={onNotice} onSent={onSignatureSent} />
      )}
      {slots.people && (
        <PeopleWithAccessDialog folder={slots.people} user={user} onClose={() => close("people")} onChanged={onReload} onNotice={onNotice} />
      )}
      {slots.menu && <ContextMenu x={slots.menu.x} y={slots.menu.y} items={slots.menu.items} onClose={() => close("menu")} />}
    </>
  );
}
