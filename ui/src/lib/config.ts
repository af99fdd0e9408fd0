// The service's API base, compiled in from the same setting as the host's; the build refuses to
// run without it (vite.config.ts).
export const API_BASE: string = import.meta.env.VITE_API_BASE;

// The service's web pages, opened in the user's browser; compiled in beside the API base.
export const WEB_HOST: string = import.meta.env.VITE_WEB_HOST ?? "http://127.0.0.1:47800";
export const DESKTOP_AUTH_URL = `${WEB_HOST}/desktop-auth`;
export const WEB_SIGNUP_URL = `${WEB_HOST}/signup`;
export const WEB_RESET_PASSWORD_URL = `${WEB_HOST}/reset-password`;
export const WEB_FILES_URL = `${WEB_HOST}/files`;
export const WEB_IMPORT_URL = `${WEB_FILES_URL}?import=1`;
