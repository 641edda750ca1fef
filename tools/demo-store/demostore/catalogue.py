"""The demo catalogue: categories, magazine issues and books, and the replies that describe them.

Everything here is fixed data, so that tests and first runs see the same store every time.
Texts are Python strings; the server encodes every reply as UTF-8.
"""

from dataclasses import dataclass

# Changing anything that ends up inside an issue file (titles, pages, prices, reader kinds)
# must change this stamp, so that cached issue files and pictures are made again.
CATALOGUE_VERSION = "6"


@dataclass(frozen=True)
class Category:
    id: str
    sort_name: str
    items: tuple  # (id, p_id, sort_name) triples


@dataclass(frozen=True)
class Issue:
    record_id: str      # the store's record id (`id` of the booklist, `id` of the network lists)
    pid: str            # the issue id
    type: str           # "mag" or "book"
    sort_id: str
    class_id: str
    brand_id: str
    name: str
    date: str
    price: str          # sale price text, "0" for a free issue
    reader_kind: str    # "1": HTML view pages, "0": page reader
    pages: int
    colour: tuple       # cover background
    feature: str = ""
    description: str = ""
    rec_content: str = ""
    add_time: str = "2026-11-01 09:00:00"
    open_at_first_start: str = "1"  # a double-clicked issue file opens its issue once
    author: str = ""
    prebuild: bool = True  # the background preparation also makes its issue file

    @property
    def paid(self):
        return self.price not in ("", "0", "0.00")

    @property
    def price_flag(self):
        return "1" if self.paid else "0"

    @property
    def price_cents(self):
        return parse_money(self.price)

    @property
    def key(self):
        return f"{self.type}_{self.pid}"


def parse_money(text):
    """"12.50" -> 1250; bad text -> 0."""
    try:
        whole, _, frac = text.strip().partition(".")
        return int(whole or "0") * 100 + int((frac + "00")[:2] or "0")
    except ValueError:
        return 0


def format_money(cents):
    return f"{cents // 100}.{cents % 100:02d}"


MAG_CATEGORIES = (
    Category("1", "时尚生活", (("11", "1", "服饰美容"), ("12", "1", "美食旅行"))),
    Category("2", "科技数码", (("21", "2", "数码产品"), ("22", "2", "互联网"))),
    Category("3", "财经商业", (("31", "3", "投资理财"), ("32", "3", "商业管理"))),
    Category("4", "人文地理", (("41", "4", "旅行地理"), ("42", "4", "历史人文"))),
    Category("8", "体育健康", (("81", "8", "运动户外"), ("82", "8", "健康养生"))),
)

BOOK_CATEGORIES = (
    Category("5", "文学小说", (("51", "5", "当代小说"), ("52", "5", "散文随笔"))),
    Category("6", "历史传记", (("61", "6", "中国历史"), ("62", "6", "人物传记"))),
    Category("7", "科普新知", (("71", "7", "自然科学"), ("72", "7", "技术与未来"))),
    Category("9", "经济管理", (("91", "9", "经济学"), ("92", "9", "管理与职场"))),
)

# (brand id, publication, category, class, cover colour, reader kind, prices of its three issues)
_MAG_BRANDS = (
    ("801", "城市风尚", "1", "11", (196, 62, 92), "0", ("0", "6.00", "6.00")),
    ("802", "美食天地", "1", "12", (222, 132, 38), "1", ("0", "4.50", "0")),
    ("803", "数码前沿", "2", "21", (38, 98, 170), "0", ("5.00", "0", "5.00")),
    ("804", "财经周刊", "3", "31", (40, 120, 84), "1", ("8.00", "8.00", "0")),
)

# Later additions: their issue files are made when first asked for, so that a first start does
# not pack dozens of program copies.
_MORE_MAG_BRANDS = (
    ("805", "居家设计", "1", "11", (168, 120, 96), "1", ("0", "5.00", "5.00")),
    ("806", "极客周刊", "2", "22", (52, 58, 84), "0", ("3.50", "3.50", "0")),
    ("807", "商业观察", "3", "32", (150, 40, 40), "1", ("10.00", "0", "10.00")),
    ("808", "山河行旅", "4", "41", (30, 110, 130), "0", ("0", "7.50", "7.50")),
    ("809", "文史漫谈", "4", "42", (120, 70, 40), "1", ("4.00", "4.00", "0")),
    ("810", "奔跑志", "8", "81", (230, 90, 40), "0", ("0", "5.50", "5.50")),
    ("811", "健康生活", "8", "82", (70, 150, 100), "1", ("3.50", "0", "3.50")),
    ("812", "星海观测", "2", "21", (28, 36, 80), "0", ("6.00", "6.00", "0")),
)

_MAG_TOPICS = {
    "城市风尚": ("秋冬衣橱的十个关键词", "街角的买手店"), "美食天地": ("一碗面的地理", "家常菜的时令"),
    "数码前沿": ("折叠屏三年记", "耳机选购指南"), "财经周刊": ("利率新周期", "县城消费观察"),
    "居家设计": ("小户型的光与影", "旧物改造"), "极客周刊": ("开源的十年", "键盘发烧友"),
    "商业观察": ("老字号的新生意", "出海的工厂"), "山河行旅": ("沿着长江走", "西北的秋天"),
    "文史漫谈": ("宋人的一天", "古籍里的节令"), "奔跑志": ("第一场马拉松", "越野跑装备"),
    "健康生活": ("睡个好觉", "办公室里的伸展"), "星海观测": ("今冬流星雨", "火星车日记"),
}

_BOOKS = (
    ("江南旧事", "5", "51", (120, 84, 150), "1", "12.00", "一个水乡小镇三代人的悲欢。"),
    ("山海之间", "5", "52", (70, 130, 140), "1", "0", "行走于山海之间的散文集。"),
    ("长河落日", "5", "51", (180, 90, 60), "0", "15.00", "塞外长河边的边城往事。"),
    ("明清商帮", "6", "61", (110, 100, 60), "1", "9.90", "明清两代商帮的兴衰。"),
    ("丝路行记", "6", "61", (150, 120, 70), "0", "0", "沿着古丝绸之路的旅行笔记。"),
    ("书院春秋", "6", "62", (60, 80, 110), "1", "20.00", "几位书院山长的生平。"),
)

# (title, author, category, class, colour, reader kind, price, about)
_MORE_BOOKS = (
    ("雨巷来信", "林青禾", "5", "51", (88, 110, 140), "1", "18.00", "一封迟到三十年的信，牵出一条小巷的往事。"),
    ("北城以北", "周北辰", "5", "51", (60, 72, 90), "0", "22.00", "冬天的北方小城里，一个少年的成长。"),
    ("灯塔守望者", "沈默", "5", "51", (40, 90, 120), "1", "0", "孤岛上的灯塔看守人和他收到的漂流瓶。"),
    ("夜航船上", "许南星", "5", "51", (30, 40, 70), "0", "16.00", "一夜航程里九个陌生人的故事。"),
    ("草木有情", "苏晚", "5", "52", (90, 140, 80), "1", "0", "写给身边花草树木的四十篇短文。"),
    ("慢读四季", "叶知秋", "5", "52", (200, 150, 80), "1", "12.50", "二十四节气里的生活散记。"),
    ("茶与远方", "陆羽衡", "5", "52", (110, 130, 70), "0", "14.00", "从一片茶叶出发的旅行。"),
    ("唐宋城市生活", "郑元", "6", "61", (150, 60, 50), "1", "26.00", "坊市、夜市与勾栏：唐宋城市的日常。"),
    ("运河千年", "钱塘", "6", "61", (50, 100, 140), "0", "0", "一条运河串起的城市与人。"),
    ("宋瓷之美", "白石", "6", "61", (120, 150, 150), "1", "32.00", "汝、官、哥、钧、定五大名窑的故事。"),
    ("徐光启传", "方正", "6", "62", (100, 70, 60), "0", "19.90", "一位明代学者的科学与人生。"),
    ("匠人列传", "韩木", "6", "62", (140, 100, 50), "1", "15.00", "十二位手艺人的生平与技艺。"),
    ("敦煌守夜人", "常沙", "6", "62", (190, 120, 70), "1", "0", "守护石窟的几代人。"),
    ("星辰与尘埃", "高远", "7", "71", (25, 30, 60), "0", "28.00", "从恒星诞生讲到我们身体里的元素。"),
    ("细胞的旅程", "宁微", "7", "71", (60, 140, 120), "1", "0", "一个细胞的一生，写给所有好奇的人。"),
    ("海洋深处", "蓝海", "7", "71", (20, 70, 120), "0", "24.00", "深海生物与海底世界的探索。"),
    ("给孩子的物理课", "陈格物", "7", "71", (230, 170, 40), "1", "9.90", "用厨房里的东西讲清物理。"),
    ("算法的温度", "程一", "7", "72", (70, 60, 130), "1", "30.00", "算法如何走进我们的生活。"),
    ("机器与人", "司南", "7", "72", (80, 90, 100), "0", "0", "自动化时代的工作与闲暇。"),
    ("<i>标记</i>与排版札记", "符号", "7", "72", (170, 60, 110), "1", "8.00",
     "一本讲尖括号、&符号和\"引号\"如何安放在书页上的小书。"),
    ("钱从哪里来", "金言", "9", "91", (40, 110, 70), "1", "18.00", "货币、银行与信用的通俗读本。"),
    ("小城经济学", "周末", "9", "91", (160, 110, 60), "0", "0", "从县城的菜市场看经济学。"),
    ("高效的一天", "时光", "9", "92", (220, 100, 70), "1", "12.00", "管理时间，也管理精力。"),
    ("团队的艺术", "众行", "9", "92", (60, 100, 160), "0", "21.00", "小团队协作的五十条经验。"),
)


_HOT = {"808", "812"}  # later magazines whose newest issue is marked as popular


def _mag_issue(record, pid, brand, n, prebuild):
    brand_id, title, sort_id, class_id, colour, kind, prices = brand
    number = 8 + n
    topics = _MAG_TOPICS.get(title, ("本期专题", "编辑手记"))
    return Issue(
        record_id=str(record), pid=str(pid), type="mag", sort_id=sort_id,
        class_id=class_id, brand_id=brand_id, name=title,
        date=f"2026年第{number}期", price=prices[n], reader_kind=kind, pages=24,
        colour=colour, feature="热门" if n == 2 and (prebuild or brand_id in _HOT) else "",
        description=f"《{title}》2026年第{number}期，共24页。",
        rec_content=f"本期推荐：{topics[n % 2]}。",
        add_time=f"2026-{number:02d}-01 09:00:00", prebuild=prebuild)


def _build_issues():
    issues = []
    record = 3001
    pid = 55001
    for brand in _MAG_BRANDS:
        for n in range(3):
            issues.append(_mag_issue(record, pid, brand, n, True))
            record += 1
            pid += 1
    pid = 56001
    for n, (title, sort_id, class_id, colour, kind, price, about) in enumerate(_BOOKS):
        issues.append(Issue(
            record_id=str(record), pid=str(pid), type="book", sort_id=sort_id,
            class_id=class_id, brand_id=str(900 + n), name=title, date="2026年版",
            price=price, reader_kind=kind, pages=20, colour=colour,
            feature="新书" if n < 2 else "", description=about,
            rec_content=f"编辑推荐：{title}。", add_time="2026-10-15 09:00:00"))
        record += 1
        pid += 1
    # The later additions keep the ids above unchanged.
    record, pid = 3101, 55013
    for brand in _MORE_MAG_BRANDS:
        for n in range(3):
            issues.append(_mag_issue(record, pid, brand, n, False))
            record += 1
            pid += 1
    record, pid = 3201, 56007
    for n, (title, author, sort_id, class_id, colour, kind, price, about) in \
            enumerate(_MORE_BOOKS):
        issues.append(Issue(
            record_id=str(record), pid=str(pid), type="book", sort_id=sort_id,
            class_id=class_id, brand_id=str(920 + n), name=title, date="2026年版",
            price=price, reader_kind=kind, pages=20, colour=colour,
            feature="新书" if n % 7 == 0 else "", description=about,
            rec_content=f"编辑推荐：{about}", add_time=f"2026-11-{1 + n:02d} 09:00:00",
            author=author, prebuild=False))
        record += 1
        pid += 1
    return tuple(issues)


ISSUES = _build_issues()
_BY_KEY = {(i.type, i.pid): i for i in ISSUES}
_BY_RECORD = {(i.type, i.record_id): i for i in ISSUES}


def find_issue(type_, pid):
    return _BY_KEY.get((type_, pid))


def find_by_record_id(type_, record_id):
    return _BY_RECORD.get((type_, record_id))


def issues_of(type_):
    return tuple(i for i in ISSUES if i.type == type_)


def sort_name(type_, sort_id):
    for sort in categories_of(type_):
        if sort.id == sort_id:
            return sort.sort_name
    return ""


def categories_of(type_):
    return BOOK_CATEGORIES if type_ == "book" else MAG_CATEGORIES


def _attr(text):
    return (text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
            .replace('"', "&quot;"))


def category_xml(type_):
    """The category reply: api > sort(id, sort_name) > item(id, p_id, sort_name)."""
    lines = ['<?xml version="1.0" encoding="utf-8"?>', "<api>"]
    for sort in categories_of(type_):
        lines.append(f'<sort id="{_attr(sort.id)}" sort_name="{_attr(sort.sort_name)}">')
        for item_id, p_id, name in sort.items:
            lines.append(f'<item id="{_attr(item_id)}" p_id="{_attr(p_id)}" '
                         f'sort_name="{_attr(name)}"/>')
        lines.append("</sort>")
    lines.append("</api>")
    return "\r\n".join(lines) + "\r\n"


def issue_urls(issue, base):
    return {
        "load_url": f"{base}/ebooks/files/{issue.type}/{issue.pid}.exe",
        "pic1": f"{base}/ebooks/covers/{issue.type}/{issue.pid}.jpg",
        "s_pic": f"{base}/ebooks/covers/{issue.type}/{issue.pid}_s.jpg",
    }


_CDATA_FIELDS = {"name", "load_url", "description", "rec_content", "savepath"}
BOOKLIST_FIELDS = ("id", "pid", "sort_id", "class_id", "brand_id", "feature", "name", "date",
                   "isFullSwf", "price", "exe_size", "load_url", "pic1", "s_pic", "description",
                   "rec_content", "add_time", "downlen", "filelen", "down", "type", "savepath")


def booklist_xml(issue, base, exe_size=""):
    """One issue record in the booklist layout the client also uses for its shelf files."""
    urls = issue_urls(issue, base)
    values = {
        "id": issue.record_id, "pid": issue.pid, "sort_id": issue.sort_id,
        "class_id": issue.class_id, "brand_id": issue.brand_id, "feature": issue.feature,
        "name": issue.name, "date": issue.date,
        "isFullSwf": "1" if issue.reader_kind == "0" else "0",
        "price": issue.price, "exe_size": exe_size, "load_url": urls["load_url"],
        "pic1": urls["pic1"], "s_pic": urls["s_pic"], "description": issue.description,
        "rec_content": issue.rec_content, "add_time": issue.add_time,
        "downlen": "0", "filelen": "0", "down": "0", "type": issue.type, "savepath": "",
    }
    out = ['<?xml version="1.0" encoding="utf-8"?>\r\n', "<api>\r\n", "<booklist>"]
    for name in BOOKLIST_FIELDS:
        value = values[name]
        if name in _CDATA_FIELDS:
            # A value holding "]]>" would end the section early; split it across two sections.
            value = "<![CDATA[" + value.replace("]]>", "]]]]><![CDATA[>") + "]]>"
        else:
            value = value.replace("&", "&amp;").replace("<", "&lt;")
        out.append(f"<{name}>{value}</{name}>\r\n")
    out.append("</booklist>")
    out.append("</api>\r\n")
    return "".join(out)


def format_size(size):
    if size <= 0:
        return ""
    if size >= 1024 * 1024:
        return f"{size / (1024 * 1024):.1f}MB"
    return f"{max(1, size // 1024)}KB"
