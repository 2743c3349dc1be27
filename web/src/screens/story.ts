// The campaign: the mission cards, a mission from its intro to its battle, and
// the end of a story battle (progress, outro, the next mission or a retry).
import { assetUrl } from '../assets';
import { playMusic, playSfx } from '../audio';
import {
  MISSIONS,
  missionCaption,
  missionState,
  progressAfterWin,
  PROGRESS_KEY,
  readProgress,
  storyConfig,
} from '../campaign';
import { onCampaignEnding } from '../battleKinds';
import { $, optionList } from '../dom';
import { LEVELS, missionLevel, readLevel, setMissionLevel } from '../settings';
import { state } from '../state';
import { shell, show, type Screen } from './router';
import './story-editor.css';

function storage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

export function storedProgress(): number {
  try {
    return readProgress(storage()?.getItem(PROGRESS_KEY));
  } catch {
    return 0;
  }
}

function storeProgress(n: number): void {
  try {
    storage()?.setItem(PROGRESS_KEY, String(n));
  } catch {
    // Private windows may refuse storage; the won mission still counts for this visit's cards.
  }
}

export const storyScreen: Screen = {
  section: 'story',
  install() {
    onCampaignEnding((winner) => void storyOver(winner));
  },
  enter: renderMissions,
};

function missionCard(i: number, progress: number): HTMLElement {
  const m = MISSIONS[i];
  const { unlocked, done } = missionState(i, progress);
  const [title, sub] = missionCaption(i);
  const card = document.createElement('button');
  card.className = 'mission' + (unlocked ? '' : ' locked') + (done ? ' done' : '');
  card.dataset.mission = String(i);
  card.style.backgroundImage = `url("${assetUrl('bg_' + m.theme)}")`;
  if (!unlocked) card.setAttribute('aria-disabled', 'true');
  const head = document.createElement('span');
  head.className = 'mTitle';
  head.textContent = title;
  const foot = document.createElement('span');
  foot.className = 'mSub';
  foot.textContent = sub;
  card.append(head, foot);
  if (!unlocked || done) {
    const mark = document.createElement('span');
    mark.className = 'mMark';
    mark.textContent = unlocked ? '★' : '🔒';
    card.append(mark);
  }
  card.addEventListener('click', () => {
    if (!missionState(i, storedProgress()).unlocked) return;
    playSfx('select');
    void startMission(i);
  });
  // Each mission keeps its own level for the lobsters.
  const level = document.createElement('select');
  level.className = 'mLevel';
  level.setAttribute('aria-label', `Lobster level for ${m.title}`);
  optionList(level, LEVELS, missionLevel(m.id));
  level.disabled = !unlocked;
  level.addEventListener('change', () => setMissionLevel(m.id, readLevel(level.value)));
  const wrap = document.createElement('div');
  wrap.className = 'mWrap';
  wrap.append(card, level);
  return wrap;
}

/** One card per mission: locked ones grey with a lock, won ones with a star. */
export function renderMissions(): void {
  const progress = storedProgress();
  $('missions').replaceChildren(...MISSIONS.map((_, i) => missionCard(i, progress)));
}

/** The intro scene, then the mission's battle. */
export async function startMission(i: number): Promise<void> {
  const m = MISSIONS[i];
  state.mission = i;
  playMusic(m.boss ? 'music_boss' : 'music_title');
  await shell.playDialogue(m.id, 'intro', m.intro);
  shell.startBattle(storyConfig(i, undefined, undefined, missionLevel(m.id)), 'story');
}

/** The end of a story battle, after the victory music has started. */
export async function storyOver(winner: number): Promise<void> {
  const i = state.mission;
  const m = MISSIONS[i];
  if (!m) return;
  if (winner !== 0) {
    // The battle keeps running behind the screen until a button is pressed.
    shell.showOver('Defeat', 'The Ink Squad has been steamed.', [['Retry', () => void startMission(i)]]);
    return;
  }
  storeProgress(progressAfterWin(storedProgress(), i));
  // The dialogue screen leaves the battle: its runner stops and the HUD goes.
  await shell.playDialogue(m.id, 'outro', m.outro);
  const campaign: [string, () => void] = [
    'Campaign',
    () => {
      shell.backToMenu();
      show('story');
    },
  ];
  if (i === MISSIONS.length - 1) {
    shell.showOver('THE SEA IS SAVED!', 'Baron Von Clawsworth is cooked. Thanks for playing!', [campaign]);
  } else {
    shell.showOver('Mission Complete!', `${m.title} cleared.`, [
      ['Next Mission', () => void startMission(i + 1)],
      campaign,
    ]);
  }
}
