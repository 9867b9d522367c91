// The page's command client: commands through `api`, events through
// `appEvents`, per-VOD caches, picture caches and kept choices.
export { api, readPlayerFrame, readPlayerPreview, readPlayerStill, readStoryboardFrame } from './api';
export { appEvents } from './appEvents';
export { docKey, parseDocKey, type Doc } from './doc';
export { keptChoices } from './keptChoices';
export { shell } from './shell';
export { emoteUrl, knownEmoteUrl, thumbnailUrl } from './pictures';
export { cachedForVod, cachedManyForVod, forgetForVod } from './vodCaches';
export { onReopen } from './transport';
// The records that cross the page boundary, from the page contract.
export type * from '$contract/page_types';
