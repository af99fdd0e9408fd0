// The licence notices of the packages the interface ships. The build fills the text in from the
// packages that end up in the bundle (see third_party_notices.ts beside the Vite configuration);
// this module is loaded only when the notices are asked for, as a chunk of its own.
const NOTICES: string = "__LUMEN_THIRD_PARTY_NOTICES__";
export default NOTICES;
